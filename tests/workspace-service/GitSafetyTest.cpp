// Git as the service runs it, through the real executable with the fake
// agent: a repository's own programs never run, and git never holds up the
// service's other requests.
#include "tests/support/fake-agent/FakeAgent.h"
#include "tests/workspace-service/AgentScripts.h"
#include "tests/workspace-service/AgentServiceFixture.h"
#include "tests/workspace-service/EventLoop.h"

#include <QElapsedTimer>
#include <QStandardPaths>

#include <fstream>
#include <set>
#include <sys/stat.h>

using namespace quillmere::workspace::test;
namespace fs = std::filesystem;

namespace {

class GitSafetyTest : public AgentServiceTest
{
protected:
    void SetUp() override
    {
        AgentServiceTest::SetUp();
        root = work.parent_path();
        marks = root / "marks";
        traps = root / "traps";
        fs::create_directories(marks);
        fs::create_directories(traps);
        fake.script(then(claudeOpening(), {claudeReply("msg-1", "Done."), claudeResult("Done."), {{"waitEof", true}}}),
                    "claude");
    }

    static Value isolatedStart(const Value &t)
    {
        return {{"id", t["id"]},
                {"expectedRevision", t["revision"]},
                {"status", "Sent to agent"},
                {"agent", "claude-code"},
                {"requestKey", "mac:iso-" + t["id"].get<std::string>()}};
    }

    Value recoveryInput(const Value &t)
    {
        const Value current = service->call("get_task", {{"id", t["id"]}})["data"]["task"];
        return {{"id", t["id"]}, {"expectedRevision", current["revision"]}};
    }

    // A command that leaves a mark named `name` when it runs.
    std::string marking(const std::string &name, const std::string &then = "")
    {
        return "touch '" + (marks / name).string() + "'" + (then.empty() ? "" : "; " + then);
    }

    std::set<std::string> marksLeft()
    {
        std::set<std::string> names;
        for (const auto &entry : fs::directory_iterator(marks))
            names.insert(entry.path().filename().string());
        return names;
    }

    // A repository in `work` that names every program git can be told to
    // run: hooks (in .git/hooks, or in a folder core.hooksPath names), a
    // file-system monitor, filter drivers from .gitattributes (clean,
    // smudge and process; one named with "=" and dots), an external diff
    // and a textconv driver. Each leaves a mark when it runs.
    void plantTraps(bool hooksPath)
    {
        gitIn(work, {"init", "-q"});
        std::ofstream(work / ".gitattributes")
            << "*.txt filter=evil diff=conv\n*.bin filter=proc\n*.dat filter=x=y.z\n";
        std::ofstream(work / "a.txt") << "text\n";
        std::ofstream(work / "b.bin") << "bytes\n";
        std::ofstream(work / "c.dat") << "data\n";
        gitIn(work, {"add", "-A"});
        gitIn(work, {"-c", "user.name=Q", "-c", "user.email=q@example.invalid", "commit", "-q", "-m", "first"});

        const fs::path hooks = hooksPath ? traps / "hooks" : work / ".git" / "hooks";
        fs::create_directories(hooks);
        for (const char *hook : {"post-checkout", "reference-transaction", "post-index-change", "pre-auto-gc",
                                 "pre-commit", "post-commit", "post-rewrite"})
            writeScript(hooks / hook, marking(std::string("hook-") + hook));
        if (hooksPath)
            gitIn(work, {"config", "core.hooksPath", QString::fromStdString(hooks.string())});
        writeScript(traps / "fsmonitor", marking("fsmonitor", "exit 1"));
        writeScript(traps / "extdiff", marking("extdiff"));
        writeScript(traps / "textconv", marking("textconv", "cat \"$1\""));
        // A long-running filter that speaks git's protocol and offers nothing.
        writeScript(
            traps / "process",
            marking("process", "printf '0016git-filter-server\\n000eversion=2\\n00000000'; exec cat >/dev/null"));
        const std::vector<std::pair<QString, std::string>> config{
            {"core.fsmonitor", (traps / "fsmonitor").string()},    {"filter.evil.clean", marking("clean", "cat")},
            {"filter.evil.smudge", marking("smudge", "cat")},      {"filter.evil.required", "true"},
            {"filter.proc.process", (traps / "process").string()}, {"filter.x=y.z.clean", marking("dat-clean", "cat")},
            {"filter.x=y.z.smudge", marking("dat-smudge", "cat")}, {"diff.external", (traps / "extdiff").string()},
            {"diff.conv.textconv", (traps / "textconv").string()},
        };
        for (const auto &[key, value] : config)
            gitIn(work, {"config", key, QString::fromStdString(value)});
    }

    // Plain git runs every one of them: the traps are live.
    void expectTrapsLive()
    {
        const fs::path probe = root / "probe";
        gitIn(work, {"worktree", "add", "-q", QString::fromStdString(probe.string())});
        std::ofstream(probe / "a.txt", std::ios::app) << "more\n";
        std::ofstream(probe / "c.dat", std::ios::app) << "more\n";
        gitIn(probe, {"diff"});
        gitIn(probe, {"diff", "--no-ext-diff"});
        gitIn(probe, {"add", "-A"});
        gitIn(probe, {"status"});
        const std::set<std::string> left = marksLeft();
        for (const char *mark : {"hook-post-checkout", "hook-reference-transaction", "fsmonitor", "clean", "smudge",
                                 "process", "dat-clean", "dat-smudge", "extdiff", "textconv"})
            EXPECT_TRUE(left.count(mark)) << mark << " never ran under plain git";
        gitIn(work, {"worktree", "remove", "--force", QString::fromStdString(probe.string())});
        fs::remove_all(marks);
        fs::create_directories(marks);
    }

    fs::path root, marks, traps;
};

mode_t fileModeOf(const fs::path &path)
{
    struct stat st
    {
    };
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

} // namespace

TEST_F(GitSafetyTest, ARepositorysOwnProgramsNeverRunInTaskCheckoutsOrRecovery)
{
    for (const bool hooksPath : {false, true}) {
        SCOPED_TRACE(hooksPath ? "hooks in core.hooksPath" : "hooks in .git/hooks");
        service.reset();
        fs::remove_all(work);
        fs::remove_all(profile);
        fs::create_directories(work);
        plantTraps(hooksPath);
        expectTrapsLive();

        startWithConnection();
        const Value t = newTask(hooksPath ? "Hooks path" : "Hooks");
        const Value started = service->call("native_start_isolated_task", isolatedStart(t));
        ASSERT_FALSE(started.contains("error")) << started.dump();
        const Value run = runInState(t, "review");
        const fs::path checkout = run["taskWorkspace"]["worktree"].get<std::string>();
        EXPECT_EQ(marksLeft(), std::set<std::string>{}) << "making the task's checkout";
        ASSERT_TRUE(fs::exists(checkout / "a.txt"));

        std::ofstream(checkout / "a.txt", std::ios::app) << "agent's\n";
        std::ofstream(checkout / "c.dat", std::ios::app) << "agent's\n";
        std::ofstream(checkout / "new.txt") << "agent's\n";
        const Value preview = service->call("native_task_recovery_preview", recoveryInput(t));
        ASSERT_FALSE(preview.contains("error")) << preview.dump();
        EXPECT_EQ(preview["data"]["changes"].size(), 3u) << preview.dump();
        EXPECT_EQ(marksLeft(), std::set<std::string>{}) << "previewing the recovery";

        Value confirm = recoveryInput(t);
        confirm["fingerprint"] = preview["data"]["fingerprint"];
        confirm["requestID"] =
            hooksPath ? "F5B2C1D0-0000-4000-8000-000000000002" : "F5B2C1D0-0000-4000-8000-000000000001";
        const Value confirmed = service->call("native_task_recovery_confirm", confirm);
        ASSERT_FALSE(confirmed.contains("error")) << confirmed.dump();
        EXPECT_FALSE(fs::exists(checkout / "new.txt"));
        std::ifstream restored(checkout / "a.txt");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(restored), {}), "text\n");
        EXPECT_EQ(marksLeft(), std::set<std::string>{}) << "confirming the recovery";
    }
}

TEST_F(GitSafetyTest, TaskCheckoutsAreMadeForTheUserAlone)
{
    gitIn(work, {"init", "-q"});
    std::ofstream(work / "README.md") << "hello\n";
    gitIn(work, {"add", "README.md"});
    gitIn(work, {"-c", "user.name=Q", "-c", "user.email=q@example.invalid", "commit", "-q", "-m", "first"});
    startWithConnection();
    const Value t = newTask("Private");
    ASSERT_FALSE(service->call("native_start_isolated_task", isolatedStart(t)).contains("error"));
    const fs::path checkout = runInState(t, "review")["taskWorkspace"]["worktree"].get<std::string>();
    EXPECT_EQ(fileModeOf(profile / "Task Workspaces"), 0700u);
    EXPECT_EQ(fileModeOf(checkout), 0700u);
}

// With git held up, "snapshot" still answers, while a task's checkout is
// being made and while a recovery is being previewed.
TEST_F(GitSafetyTest, OtherRequestsAreAnsweredWhileGitWorks)
{
    const QString realGit = QStandardPaths::findExecutable(QStringLiteral("git"));
    ASSERT_FALSE(realGit.isEmpty());
    const fs::path slow = root / "slow-git";
    fs::create_directories(slow);
    // The git commands of those two wait, once they have said so, until the
    // test lets them go (ten minutes at most: a test that stopped waiting).
    const fs::path holding = slow / "holding";
    const fs::path go = slow / "go";
    writeScript(slow / "git", "case \" $* \" in *\" worktree add \"*|*\" write-tree \"*)\n  : > '" + holding.string()
                                  + "'\n  n=0; while [ ! -e '" + go.string()
                                  + "' ] && [ $n -lt 12000 ]; do sleep 0.05; n=$((n + 1)); done;;\nesac\nexec '"
                                  + realGit.toStdString() + "' \"$@\"");
    std::ofstream(go).flush();
    gitIn(work, {"init", "-q"});
    std::ofstream(work / "README.md") << "hello\n";
    gitIn(work, {"add", "README.md"});
    gitIn(work, {"-c", "user.name=Q", "-c", "user.email=q@example.invalid", "commit", "-q", "-m", "first"});
    QProcessEnvironment environment = fake.environment();
    environment.insert(QStringLiteral("PATH"),
                       QString::fromStdString(slow.string()) + ':' + environment.value(QStringLiteral("PATH")));
    startWithConnection(environment);
    const Value t = newTask("Slow");

    // The first reply is the snapshot's, sent once git is held up: a service
    // that waited for git would answer nothing until git was let go.
    const auto snapshotComesFirst = [&](const std::string &name, const Value &input) {
        SCOPED_TRACE(name);
        fs::remove(go);
        fs::remove(holding);
        service->send("slow", name, input);
        ASSERT_TRUE(waitUntil([&] { return fs::exists(holding); }, quillmere::test::kProcessAnswerMs));
        service->send("quick", "snapshot", Value::object());
        const Value first = service->reply();
        std::ofstream(go).flush();
        EXPECT_EQ(first["id"], "quick");
        const Value slowReply = service->reply();
        EXPECT_EQ(slowReply["id"], "slow");
        EXPECT_FALSE(slowReply.contains("error")) << slowReply.dump();
    };
    snapshotComesFirst("native_start_isolated_task", isolatedStart(t));
    runInState(t, "review");
    snapshotComesFirst("native_task_recovery_preview", recoveryInput(t));
}
