#pragma once

// The inspector's git actions through the real service executable, against
// real git: a task's own workspace made by an isolated start, a bare remote
// on disk, a loopback fake of GitHub's API, and a home folder of the test's
// own, so the user's global git settings are the test's.
#include "tests/support/FakeGitHub.h"
#include "tests/workspace-service/AgentScripts.h"
#include "tests/workspace-service/AgentServiceFixture.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace quillmere::workspace::test {

class TaskGitTest : public AgentServiceTest
{
protected:
    void SetUp() override
    {
        AgentServiceTest::SetUp();
        root = work.parent_path();
        home = root / "home";
        bare = root / "remote.git";
        std::filesystem::create_directories(home);
        fake.script(then(claudeOpening(), {claudeReply("msg-1", "Done."), claudeResult("Done."), {{"waitEof", true}}}),
                    "claude");
        // The user's own settings: who commits, and a credential helper
        // that knows a GitHub token.
        std::ofstream(home / ".gitconfig")
            << "[user]\n\tname = Q\n\temail = q@example.invalid\n"
               "[credential]\n\thelper = \"!f() { test \\\"$1\\\" = get && echo username=me && echo password=tok-123; }; f\"\n"
            << "[url \"" << bare.string() << "\"]\n\tinsteadOf = https://github.com/owner/repo.git\n";
        gitIn(root, {"init", "-q", "--bare", "-b", "main", QString::fromStdString(bare.string())});
        gitIn(work, {"init", "-q", "-b", "main"});
        std::ofstream(work / "keep.txt") << "one\ntwo\nthree\n";
        std::ofstream(work / "gone.txt") << "bye\n";
        std::ofstream(work / "old name.txt") << "moving\nalong\nwith\nlines\n";
        commitAll(work, "first");
        gitIn(work, {"remote", "add", "origin", QString::fromStdString(bare.string())});
        gitIn(work, {"push", "-q", "origin", "main"});
    }

    // `extra`: variables of the service's environment besides the test's.
    void start(const std::map<QString, QString> &extra = {})
    {
        QProcessEnvironment env = fake.environment();
        for (const auto &[name, value] : extra)
            env.insert(name, value);
        env.insert("HOME", QString::fromStdString(home.string()));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString((home / ".config").string()));
        env.insert("QUILLMERE_GITHUB_API", QString::fromStdString(github.url()));
        startWithConnection(env);
    }

    void commitAll(const std::filesystem::path &folder, const std::string &message)
    {
        gitIn(folder, {"add", "-A"});
        gitIn(folder, {"-c", "user.name=Q", "-c", "user.email=q@example.invalid", "commit", "-q", "-m",
                       QString::fromStdString(message)});
    }

    // A task whose run worked in its own workspace and has ended.
    std::filesystem::path isolatedTask(const std::string &title)
    {
        task = newTask(title);
        const Value started = service->call("native_start_isolated_task", {{"id", task["id"]},
                                                                           {"expectedRevision", task["revision"]},
                                                                           {"status", "Sent to agent"},
                                                                           {"agent", "claude-code"},
                                                                           {"requestKey", "mac:iso-" + title}});
        EXPECT_FALSE(started.contains("error")) << started.dump();
        const Value run = runInState(task, "review");
        startCommit = run["startCommit"];
        return run["taskWorkspace"]["worktree"].get<std::string>();
    }

    Value input() const
    {
        const Value current = service->call("get_task", {{"id", task["id"]}})["data"]["task"];
        return {{"id", task["id"]}, {"expectedRevision", current["revision"]}};
    }

    Value confirmInput(const Value &preview, const std::string &requestID) const
    {
        Value in = input();
        in["fingerprint"] = preview["fingerprint"];
        in["requestID"] = requestID;
        return in;
    }

    quillmere::test::FakeGitHub github;
    Value task;
    std::string startCommit;
    std::filesystem::path root, home, bare;
};

inline const Value &fileNamed(const Value &files, const std::string &path)
{
    static const Value none;
    for (const auto &f : files)
        if (f["path"] == path)
            return f;
    ADD_FAILURE() << "no file " << path << " in " << files.dump();
    return none;
}

} // namespace quillmere::workspace::test
