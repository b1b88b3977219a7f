#include "workspace-service/TaskTexts.h"

#include "pairwell/json/Uuid.h"
#include "workspace-service/OperationError.h"
#include "workspace-service/runner/AgentProcess.h"
#include "workspace-service/runner/RunFiles.h"

#include <QDir>
#include <QTimer>

#include <csignal>
#include <vector>

namespace quillmere::workspace {

namespace {

pairwell::json::Value failure(error_code::Code code, std::string message)
{
    return OperationError(code, std::move(message), false).toJson();
}

} // namespace

struct TaskTexts::Job
{
    Agent agent = Agent::claude;
    std::unique_ptr<AgentProcess> process;
    std::unique_ptr<QTimer> deadline;
    std::filesystem::path folder;
    std::string out;
    Deliver deliver;
};

TaskTexts::TaskTexts(std::filesystem::path runsFolder, std::chrono::milliseconds timeout, std::string withdrawn,
                     QObject *parent)
    : QObject(parent), m_runsFolder(std::move(runsFolder)), m_timeout(timeout), m_withdrawn(std::move(withdrawn))
{
}

TaskTexts::~TaskTexts()
{
    for (auto &[key, job] : m_jobs) {
        job->process->disconnect(this);
        job->process->signalGroup(SIGKILL);
        std::error_code ec;
        std::filesystem::remove_all(job->folder, ec);
    }
}

void TaskTexts::start(const std::string &key, const std::string &program, const agents::OneShotSpec &oneShot,
                      Deliver deliver)
{
    if (m_jobs.count(key)) {
        deliver({.text = std::nullopt,
                 .error = failure(error_code::invalidArgument, "This draft request is already running.")});
        return;
    }
    const std::filesystem::path jobFolder = m_runsFolder / ("text-" + pairwell::newUuidText());
    agents::OneShotSpec setup = oneShot;
    // A job's settings files (a tool-free job's, those holding a grant's
    // token, a Codex job's own Codex folder) go in a folder of their own
    // inside the job's, so they go with it.
    const std::filesystem::path settingsFolder = jobFolder / "settings";
    if (setup.privateFolder.empty())
        setup.privateFolder = settingsFolder.string();
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (setup.agent == Agent::codex) {
        // What the job keeps of the user's own Codex: read now, so that a
        // file of theirs Quillmere cannot read is said, not left out.
        QString home = environment.value(QStringLiteral("HOME"));
        if (home.isEmpty())
            home = QDir::homePath();
        agents::CodexUserRead user = agents::readCodexUserSetup(
            agents::userCodexHome(environment.value(QStringLiteral("CODEX_HOME")).toStdString(), home.toStdString()));
        if (!user.setup) {
            deliver({.text = std::nullopt, .error = failure(error_code::serviceError, user.error)});
            return;
        }
        setup.codexUser = std::move(*user.setup);
    }
    // A job given no folder works in an empty one beside its log, where no
    // repository's agent settings are found.
    const std::filesystem::path workFolder = jobFolder / "work";
    const bool ownWorkFolder = setup.cwd.empty();
    if (ownWorkFolder)
        setup.cwd = workFolder.string();
    agents::ProcessLaunch launch = agents::oneShotLaunch(setup);
    try {
        // The job's folder holds its log and perhaps its settings: this user's
        // alone, whatever the umask.
        std::vector<std::filesystem::path> folders{jobFolder};
        if (ownWorkFolder)
            folders.push_back(workFolder);
        if (!launch.files.empty() && setup.privateFolder == settingsFolder.string())
            folders.push_back(settingsFolder);
        for (const auto &folder : folders) {
            std::filesystem::create_directories(folder);
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace);
        }
        for (const auto &file : launch.files) {
            // A settings file may sit in a folder of its own inside the private one.
            const std::filesystem::path folder = std::filesystem::path(file.path).parent_path();
            if (std::filesystem::create_directory(folder))
                std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::replace);
            writePrivateFile(file.path, file.contents);
        }
        for (const auto &link : launch.links)
            std::filesystem::create_symlink(link.target, link.path);
    } catch (const std::exception &) {
        std::error_code ec;
        std::filesystem::remove_all(jobFolder, ec);
        deliver({.text = std::nullopt,
                 .error = failure(error_code::serviceError, "Quillmere couldn’t prepare the agent’s settings.")});
        return;
    }
    auto job = std::make_unique<Job>();
    job->agent = oneShot.agent;
    job->deliver = std::move(deliver);
    job->folder = jobFolder;
    job->process = std::make_unique<AgentProcess>();
    const AgentProcess::Launch run{.program = program,
                                   .arguments = launch.arguments,
                                   .workingDirectory = launch.workingDirectory,
                                   .environment = agentEnvironment(environment, launch.environment),
                                   .logPath = job->folder / "agent.log"};
    if (!job->process->start(run)) {
        const std::string why = job->process->error();
        std::error_code ec;
        std::filesystem::remove_all(job->folder, ec);
        job->deliver(
            {.text = std::nullopt, .error = failure(error_code::serviceError, "The agent couldn’t start: " + why)});
        return;
    }
    // The prompt goes on stdin, never on the command line.
    for (const auto &line : launch.stdinLines)
        job->process->write(line);
    job->process->closeInput();
    connect(job->process.get(), &AgentProcess::output, this, [this, key](const QByteArray &bytes) {
        const auto it = m_jobs.find(key);
        if (it == m_jobs.end())
            return;
        Job &j = *it->second;
        if (j.out.size() + std::size_t(bytes.size()) > kMaxOutput) {
            j.process->signalGroup(SIGKILL);
            finish(key,
                   {.text = std::nullopt,
                    .error = failure(error_code::serviceError, "The agent’s answer was longer than Quillmere reads.")});
            return;
        }
        j.out.append(bytes.constData(), std::size_t(bytes.size()));
    });
    connect(job->process.get(), &AgentProcess::exited, this, [this, key](int code, bool crashed) {
        const auto it = m_jobs.find(key);
        if (it == m_jobs.end())
            return;
        Job &j = *it->second;
        const auto result =
            agents::readOneShot(j.agent, j.out, j.process->stderrTail(),
                                {.code = code, .crashed = crashed, .stderrTail = j.process->stderrTail()});
        if (result.ok && !result.text.empty())
            finish(key, {.text = result.text, .error = std::nullopt, .usage = result.usage});
        else
            finish(key, {.text = std::nullopt,
                         .error = failure(error_code::serviceError,
                                          result.error.empty() ? "The agent gave no answer." : result.error),
                         .usage = result.usage});
    });
    job->deadline = std::make_unique<QTimer>();
    job->deadline->setSingleShot(true);
    connect(job->deadline.get(), &QTimer::timeout, this, [this, key] {
        const auto it = m_jobs.find(key);
        if (it == m_jobs.end())
            return;
        it->second->process->signalGroup(SIGKILL);
        finish(key, {.text = std::nullopt,
                     .error = failure(error_code::serviceError, "The agent took too long to answer.")});
    });
    job->deadline->start(m_timeout);
    m_jobs.emplace(key, std::move(job));
}

bool TaskTexts::cancel(const std::string &key)
{
    const auto it = m_jobs.find(key);
    if (it == m_jobs.end())
        return false;
    it->second->process->signalGroup(SIGKILL);
    finish(key, {.text = std::nullopt, .error = failure(error_code::serviceError, m_withdrawn)});
    return true;
}

void TaskTexts::cancelAll()
{
    std::vector<std::string> keys;
    for (const auto &[key, job] : m_jobs)
        keys.push_back(key);
    for (const auto &key : keys)
        cancel(key);
}

void TaskTexts::finish(const std::string &key, Answer answer)
{
    const auto it = m_jobs.find(key);
    if (it == m_jobs.end())
        return;
    std::unique_ptr<Job> job = std::move(it->second);
    m_jobs.erase(it);
    job->process->disconnect(this);
    job->deadline->stop();
    std::error_code ec;
    std::filesystem::remove_all(job->folder, ec);
    // The process object may be the sender of the signal being handled.
    job->process.release()->deleteLater();
    job->deliver(std::move(answer));
}

} // namespace quillmere::workspace

#include "moc_TaskTexts.cpp"
