// From launch to the window's first frame, and to its first frame with the
// workspace read, of the staged app (offscreen unless QT_QPA_PLATFORM says
// otherwise) over a profile of 0 or 10,000 tasks. The app marks both frames
// in its "quillmere.app.timing" log lines; the clock is the bench's own, from the
// spawn, so it counts loading the program and starting its service too.
#include "bench/Spread.h"
#include "bench/workspace-service/PopulatedProfile.h"

#include <QSettings>
#include <QString>

#include <benchmark/benchmark.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

struct Launch
{
    double firstFrame = -1;
    double workspaceFrame = -1;
};

// The settings of a user who has seen the welcome: the board, not the
// introduction, is what start-up paints.
fs::path settingsFolder()
{
    std::string pattern = (fs::temp_directory_path() / "startup-config-XXXXXX").string();
    const fs::path folder(::mkdtemp(pattern.data()));
    QSettings settings(QString::fromStdString((folder / "Quillmere" / "Quillmere.conf").string()),
                       QSettings::IniFormat);
    settings.setValue(QStringLiteral("Quillmere.welcomeCompleted"), true);
    settings.sync();
    return folder;
}

Launch launch(const fs::path &profile, const fs::path &config)
{
    std::vector<std::string> entries;
    const auto replaced = [](const std::string &entry) {
        return entry.starts_with("QUILLMERE_PROFILE=") || entry.starts_with("XDG_CONFIG_HOME=")
               || entry.starts_with("QT_LOGGING_RULES=");
    };
    for (char **e = environ; *e; ++e)
        if (const std::string entry(*e); !replaced(entry))
            entries.push_back(entry);
    if (!std::getenv("QT_QPA_PLATFORM"))
        entries.push_back("QT_QPA_PLATFORM=offscreen");
    entries.push_back("QUILLMERE_PROFILE=" + profile.string());
    entries.push_back("XDG_CONFIG_HOME=" + config.string());
    entries.push_back("QT_LOGGING_RULES=quillmere.app.timing.info=true");
    std::vector<char *> env;
    for (std::string &entry : entries)
        env.push_back(entry.data());
    env.push_back(nullptr);

    int err[2];
    if (::pipe(err) != 0)
        std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    const char *argv[] = {QUILLMERE_APP_EXE, nullptr};
    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, QUILLMERE_APP_EXE, &actions, nullptr, const_cast<char **>(argv), env.data()) != 0)
        std::abort();
    posix_spawn_file_actions_destroy(&actions);
    ::close(err[1]);

    Launch out;
    std::string text;
    const auto since = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); };
    while (out.workspaceFrame < 0 && since() < 60'000) {
        pollfd fd{.fd = err[0], .events = POLLIN, .revents = 0};
        if (::poll(&fd, 1, 1000) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(err[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end; (end = text.find('\n')) != std::string::npos; text.erase(0, end + 1)) {
            const std::string line = text.substr(0, end);
            if (line.find("First frame with the workspace") != std::string::npos)
                out.workspaceFrame = since();
            else if (line.find("First frame") != std::string::npos)
                out.firstFrame = since();
        }
    }
    // SIGTERM quits as the desktop's logout does: the service stops with it.
    ::kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
        ::usleep(50'000);
    if (::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    ::close(err[0]);
    return out;
}

void BM_StartupToFirstFrame(benchmark::State &state)
{
    const int tasks = static_cast<int>(state.range(0));
    const fs::path profile = quillmere::bench::populatedProfile(tasks);
    const fs::path config = settingsFolder();
    launch(profile, config); // the first start migrates nothing later ones do
    std::vector<double> first, workspace;
    for (auto _ : state) {
        const Launch l = launch(profile, config);
        if (l.firstFrame < 0 || l.workspaceFrame < 0) {
            state.SkipWithError("the app marked no frame (is QT_LOGGING_RULES honoured?)");
            return;
        }
        first.push_back(l.firstFrame);
        workspace.push_back(l.workspaceFrame);
        state.SetIterationTime(l.workspaceFrame / 1000);
    }
    const auto [firstMedian, firstP90] = quillmere::bench::spreadOf(first);
    const auto [workspaceMedian, workspaceP90] = quillmere::bench::spreadOf(workspace);
    state.counters["first_frame_ms"] = firstMedian;
    state.counters["first_frame_p90_ms"] = firstP90;
    state.counters["workspace_frame_ms"] = workspaceMedian;
    state.counters["workspace_frame_p90_ms"] = workspaceP90;
}
BENCHMARK(BM_StartupToFirstFrame)->Arg(0)->Arg(10'000)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
