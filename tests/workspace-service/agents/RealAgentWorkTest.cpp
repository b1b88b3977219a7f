// The pinned real agents doing real work through the real service: each one,
// signed in to a scripted model on 127.0.0.1, writes a file with its own
// file tool and runs a command with its own shell tool in a task's own
// checkout, in manual mode; the user's answers, the Changes and Logs, the
// conversation, and the commit and push that follow are the service's.
// Label "real-agents"; ./test.sh runs it when QUILLMERE_REAL_AGENTS=1.

#include "tests/support/ScriptedModelServer.h"
#include "tests/workspace-service/ServiceFixture.h"
#include "tests/workspace-service/ServiceProcess.h"
#include "tests/workspace-service/agents/RealAgentSetup.h"
#include "workspace-service/runner/Orphans.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <set>

namespace quillmere::workspace::test {
namespace {

namespace fs = std::filesystem;
using quillmere::test::ModelStep;
using quillmere::test::ModelWire;
using quillmere::test::ScriptedModelServer;

// A run of a real agent may take its time on a loaded machine, but ends.
constexpr int kRunDeadlineMs = 240'000;

std::string gitIn(const fs::path &folder, const QStringList &args)
{
    QProcess git;
    git.start("git", QStringList{"-C", QString::fromStdString(folder.string())} + args);
    EXPECT_TRUE(git.waitForFinished(30'000));
    EXPECT_EQ(git.exitCode(), 0) << git.readAllStandardError().toStdString();
    return git.readAllStandardOutput().trimmed().toStdString();
}

std::string fileText(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

bool holds(const Value &list, const std::function<bool(const Value &)> &match)
{
    return std::any_of(list.begin(), list.end(), match);
}

class RealAgentWork : public ::testing::TestWithParam<RealAgent>
{
protected:
    void SetUp() override
    {
        const QString prefix = qEnvironmentVariable("QUILLMERE_REAL_AGENTS_DIR");
        if (prefix.isEmpty())
            GTEST_SKIP() << "QUILLMERE_REAL_AGENTS_DIR is not set (scripts/install-real-agents.sh prints it)";
        m_root = makeTempDir("realagent");
        home = m_root / "home";
        work = m_root / "work";
        bare = m_root / "remote.git";
        fs::create_directories(home);
        fs::create_directories(work);
        std::ofstream(home / ".gitconfig") << "[user]\n\tname = Q\n\temail = q@example.invalid\n";
        gitIn(m_root, {"init", "-q", "--bare", "-b", "main", QString::fromStdString(bare.string())});
        gitIn(work, {"init", "-q", "-b", "main"});
        std::ofstream(work / "README.md") << "A project.\n";
        gitIn(work, {"add", "README.md"});
        gitIn(work, {"-c", "user.name=Q", "-c", "user.email=q@example.invalid", "commit", "-q", "-m", "first"});
        gitIn(work, {"remote", "add", "origin", QString::fromStdString(bare.string())});

        key = "qm-" + QByteArray::number(QRandomGenerator::system()->generate64(), 16).toStdString()
              + QByteArray::number(QRandomGenerator::system()->generate64(), 16).toStdString();
        model = std::make_unique<ScriptedModelServer>(GetParam().wire);
        QProcessEnvironment env = plainAgentEnvironment(prefix.toStdString(), home);
        pointAgentAt(GetParam(), model->url(), key, home, env);
        service = std::make_unique<ServiceProcess>(m_root / "profile", env);
        service->call("set_connection", {{"enabled", true}});
        boardId = service->call("create_board", {{"name", "Real"}, {"requestKey", "mac:board"}})["data"]["board"]["id"];
        service->call(
            "set_agent_settings",
            {{"defaultAgent", GetParam().agent}, {"workingFolder", work.string()}, {"permissionMode", "manual"}});
    }

    void TearDown() override
    {
        service.reset();
        model.reset();
        if (!m_root.empty())
            fs::remove_all(m_root);
    }

    // A task sent to the agent in its own checkout, with `marker` in the
    // prompt so the model follows the script of that name.
    Value startTask(const std::string &title, const std::string &marker)
    {
        const Value t = service->call("create_task", {{"boardId", boardId},
                                                      {"title", title},
                                                      {"notes", ""},
                                                      {"status", "To do"},
                                                      {"priority", "None"},
                                                      {"issueType", "Issue"},
                                                      {"requestKey", "mac:" + title}})["data"]["task"];
        const Value started =
            service->call("native_start_isolated_task", {{"id", t["id"]},
                                                         {"expectedRevision", t["revision"]},
                                                         {"status", "Sent to agent"},
                                                         {"agent", GetParam().agent},
                                                         {"dispatchComment", "Follow script " + marker + "."},
                                                         {"requestKey", "mac:start-" + title}});
        EXPECT_FALSE(started.contains("error")) << started.dump();
        return t;
    }

    Value runOf(const Value &t)
    {
        const Value snapshot = service->call("snapshot");
        for (const auto &run : snapshot["data"]["agentRuns"])
            if (run["taskId"] == t["id"])
                return run;
        return nullptr;
    }

    // Follows the run to the end of its turn, answering each approval with
    // `allow(approval)`; the approvals it asked, in order.
    Value followRun(const Value &t, const std::function<bool(const Value &)> &allow)
    {
        Value approvals = Value::array();
        std::set<std::string> answered;
        QElapsedTimer timer;
        timer.start();
        for (Value run = runOf(t); timer.elapsed() < kRunDeadlineMs; run = runOf(t)) {
            const std::string state = run.is_null() ? "" : run["state"].get<std::string>();
            if (state == "review" || state == "waiting-input" || state == "failed" || state == "canceled")
                return approvals;
            if (state == "needs-input" && run.contains("approval") && answered.insert(run["approval"]["id"]).second) {
                const Value &approval = run["approval"];
                checkArgv(run["id"]);
                approvals.push_back(approval);
                const Value answer =
                    service->call("answer_agent_approval",
                                  {{"runId", run["id"]}, {"approvalId", approval["id"]}, {"allow", allow(approval)}});
                EXPECT_FALSE(answer.contains("error")) << answer.dump();
                continue;
            }
            QThread::msleep(100);
        }
        ADD_FAILURE() << "the run did not end its turn: " << runOf(t).dump()
                      << "\nthe model was asked:" << requestList();
        return approvals;
    }

    // Waits for `done` (the service stores a run's rows a quarter second at a time).
    static bool eventually(const std::function<bool()> &done)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > 10'000)
                return false;
            QThread::msleep(100);
        }
        return true;
    }

    std::string requestList() const
    {
        std::string list;
        for (const auto &request : model->requests())
            list +=
                "\n" + request.method + " " + request.target + " (" + std::to_string(request.body.size()) + " bytes)";
        return list;
    }

    // Whether the task's conversation holds a message with `text`.
    bool saidInConversation(const Value &t, const std::string &text)
    {
        const Value events = call("native_task_conversation", {{"task", t["id"]}})["events"];
        return holds(events, [&](const Value &e) {
            return e["kind"] == "message" && e["text"].get<std::string>().find(text) != std::string::npos;
        });
    }

    // While the agent waits for the user, no process of its run carries the
    // key on its command line.
    void checkArgv(const Value &runId)
    {
        const auto pids = processesOfRuns({runId.get<std::string>()});
        EXPECT_FALSE(pids.empty());
        for (const pid_t pid : pids) {
            const std::string argv = fileText("/proc/" + std::to_string(pid) + "/cmdline");
            EXPECT_EQ(argv.find(key), std::string::npos) << "the key is in the argv of " << pid;
        }
    }

    Value call(const std::string &name, const Value &input)
    {
        const Value reply = service->call(name, input);
        EXPECT_FALSE(reply.contains("error")) << name << ": " << reply.dump();
        return reply["data"];
    }

    // Every request reached the endpoint with the key in its header and
    // nowhere else, asked for a model answer (nothing on the side), and the
    // conversation that followed `marker` was offered the agent's file and
    // shell tools.
    void checkRequests(const std::string &marker)
    {
        const RealAgent &agent = GetParam();
        const auto requests = model->requests();
        EXPECT_EQ(model->refused(), 0);
        std::set<std::string> offered;
        for (const auto &request : requests) {
            SCOPED_TRACE(request.method + " " + request.target);
            EXPECT_TRUE(quillmere::test::isModelCall(agent.wire, request));
            EXPECT_EQ(request.header(agent.keyHeader), agent.keyPrefix + key);
            EXPECT_EQ(request.target.find(key), std::string::npos);
            EXPECT_EQ(request.body.find(key), std::string::npos);
            if (request.body.find(marker) != std::string::npos)
                for (auto &name : quillmere::test::offeredTools(agent.wire, request))
                    offered.insert(std::move(name));
        }
        for (const auto &tool : agent.tools)
            EXPECT_TRUE(offered.contains(tool)) << tool << " was never offered";
    }

    Value taskInput(const Value &t)
    {
        return {{"id", t["id"]}, {"expectedRevision", call("get_task", {{"id", t["id"]}})["task"]["revision"]}};
    }

    std::unique_ptr<ScriptedModelServer> model;
    std::unique_ptr<ServiceProcess> service;
    std::string key;
    std::string boardId;
    fs::path home, work, bare;

private:
    fs::path m_root;
};

TEST_P(RealAgentWork, AScriptedChangeIsWrittenRunCommittedAndPushed)
{
    const std::string marker = "QM-SCRIPT-ALLOW";
    model->add({marker,
                {{ModelStep::Kind::writeFile, "notes.txt", "Written by the agent.\n"},
                 {ModelStep::Kind::runCommand, "", "git add notes.txt && git status --short"},
                 {ModelStep::Kind::say, "", "Added notes.txt and staged it."}}});
    const Value t = startTask("Notes", marker);
    const Value approvals = followRun(t, [](const Value &) { return true; });
    const Value run = runOf(t);
    ASSERT_EQ(run["state"], "review") << run.dump() << "\nthe model was asked:" << requestList();
    const fs::path checkout = run["taskWorkspace"]["worktree"].get<std::string>();
    EXPECT_EQ(fileText(checkout / "notes.txt"), "Written by the agent.\n");
    EXPECT_FALSE(fs::exists(work / "notes.txt")) << "written in the project's own folder";

    // The user saw what each request allows before allowing it.
    EXPECT_FALSE(approvals.empty());
    for (const auto &approval : approvals)
        EXPECT_FALSE(approval.value("details", "").empty()) << approval.dump();

    const Value changes = call("native_task_changes", {{"task", t["id"]}});
    EXPECT_TRUE(holds(changes["files"], [](const Value &f) { return f["path"] == "notes.txt"; })) << changes.dump();
    Value logs;
    EXPECT_TRUE(eventually([&] {
        logs = call("native_task_logs", {{"task", t["id"]}});
        return holds(logs["output"], [](const Value &o) {
            return o["title"].get<std::string>().find("git add notes.txt") != std::string::npos
                   && o["text"].get<std::string>().find("A  notes.txt") != std::string::npos;
        });
    })) << logs.dump();
    EXPECT_TRUE(eventually([&] { return saidInConversation(t, "Added notes.txt and staged it."); }));

    // The commit and the push go through their previews, to a bare remote on disk.
    const Value commit = call("native_task_commit_preview", taskInput(t));
    EXPECT_EQ(commit["changes"], Value::array({Value{{"path", "notes.txt"}, {"status", "A"}}})) << commit.dump();
    Value confirm = taskInput(t);
    confirm.update({{"fingerprint", commit["fingerprint"]},
                    {"requestID", "c0ffee00-0000-4000-8000-000000000001"},
                    {"message", "Add notes"}});
    const std::string made = call("native_task_commit_confirm", confirm)["commit"];
    EXPECT_EQ(gitIn(checkout, {"rev-parse", "HEAD"}), made);
    EXPECT_EQ(gitIn(checkout, {"show", "HEAD:notes.txt"}), "Written by the agent.");
    const Value push = call("native_task_push_preview", taskInput(t));
    EXPECT_EQ(push["remote"], bare.string());
    EXPECT_EQ(push["commit"], made);
    Value pushed = taskInput(t);
    pushed.update({{"fingerprint", push["fingerprint"]}, {"requestID", "c0ffee00-0000-4000-8000-000000000002"}});
    call("native_task_push_confirm", pushed);
    EXPECT_EQ(gitIn(bare, {"rev-parse", "refs/heads/" + QString::fromStdString(push["ref"].get<std::string>())}), made);

    checkRequests(marker);
}

TEST_P(RealAgentWork, ADeniedWriteIsNotMadeAndTheRunGoesOn)
{
    const std::string marker = "QM-SCRIPT-DENY";
    model->add({marker,
                {{ModelStep::Kind::writeFile, GetParam().askedWrite, "Not wanted.\n"},
                 {ModelStep::Kind::say, "", "Left denied.txt unwritten."}}});
    const Value t = startTask("Denied", marker);
    int asked = 0;
    const Value approvals = followRun(t, [&](const Value &) { return ++asked > 1; });
    const Value run = runOf(t);
    ASSERT_EQ(run["state"], "review") << run.dump() << "\nthe model was asked:" << requestList();
    ASSERT_EQ(approvals.size(), 1u) << approvals.dump();
    EXPECT_NE(approvals[0].dump().find("denied.txt"), std::string::npos) << approvals[0].dump();
    EXPECT_FALSE(approvals[0].value("details", "").empty()) << approvals[0].dump();
    const fs::path checkout = run["taskWorkspace"]["worktree"].get<std::string>();
    EXPECT_FALSE(fs::exists(checkout / GetParam().askedWrite));
    EXPECT_TRUE(call("native_task_changes", {{"task", t["id"]}})["files"].empty());
    // The script says its last words only once the denial came back to the
    // model as the write's result.
    EXPECT_TRUE(eventually([&] { return saidInConversation(t, "Left denied.txt unwritten."); }));
    checkRequests(marker);
}

INSTANTIATE_TEST_SUITE_P(
    Pinned, RealAgentWork,
    ::testing::Values(
        RealAgent{"claude-code", ModelWire::messages, "x-api-key", "", {"Write", "Bash"}, "denied.txt"},
        RealAgent{"codex",
                  ModelWire::responses,
                  "authorization",
                  "Bearer ",
                  {"apply_patch", "exec_command"},
                  "../denied.txt"},
        RealAgent{
            "gemini", ModelWire::gemini, "x-goog-api-key", "", {"write_file", "run_shell_command"}, "denied.txt"}),
    [](const auto &info) {
        std::string name = info.param.agent;
        std::erase(name, '-');
        return name;
    });

} // namespace
} // namespace quillmere::workspace::test
