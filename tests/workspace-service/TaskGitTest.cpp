// The work pane's changes and the inspector's git actions through the real
// service executable, against real git: a task's own workspace made by an
// isolated start, a bare remote on disk, and a loopback fake of GitHub's API.
#include "service/records/TaskWork.h"
#include "tests/support/Wait.h"
#include "tests/workspace-service/TaskGitFixture.h"
#include "workspace-service/McpClient.h"

#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <sys/stat.h>

using namespace quillmere::workspace::test;
using quillmere::test::FakeGitHub;
using quillmere::workspace::postToLocalServer;
namespace fs = std::filesystem;

TEST_F(TaskGitTest, ChangesOfATaskWorkspaceCountFromItsStartCommit)
{
    start();
    const fs::path checkout = isolatedTask("Changes");
    std::ofstream(checkout / "keep.txt", std::ios::app) << "four\n";
    fs::remove(checkout / "gone.txt");
    gitIn(checkout, {"mv", "old name.txt", "new name.txt"});
    // A commit the agent made counts too: the base is the start commit.
    commitAll(checkout, "agent's");
    std::ofstream(checkout / "untracked.txt") << "a\nb";
    std::ofstream(checkout / "blob.bin", std::ios::binary) << std::string("x\0y", 3);
    fs::create_symlink("/etc/passwd", checkout / "link");
    ::mkfifo((checkout / "pipe").c_str(), 0600); // git lists no FIFO; nothing may block on one
    // Settings of the repository that change how git writes a diff leave the reply as the app reads it.
    for (const char *key : {"diff.noprefix", "diff.mnemonicPrefix"})
        gitIn(checkout, {"config", key, "true"});
    for (const char *key : {"color.diff", "color.ui"})
        gitIn(checkout, {"config", key, "always"});

    const Value reply = service->call("native_task_changes", {{"task", task["id"]}});
    ASSERT_FALSE(reply.contains("error")) << reply.dump();
    const Value changes = reply["data"];
    EXPECT_EQ(changes["repository"], true);
    EXPECT_EQ(changes["folder"], checkout.string());
    EXPECT_EQ(changes["base"], startCommit);
    EXPECT_EQ(changes["truncated"], false);
    const Value &files = changes["files"];
    struct Expected
    {
        const char *path;
        const char *status;
        int added, deleted;
        bool binary;
    };
    for (const Expected &e :
         {Expected{"keep.txt", "modified", 1, 0, false}, Expected{"gone.txt", "deleted", 0, 1, false},
          Expected{"new name.txt", "renamed", 0, 0, false}, Expected{"untracked.txt", "added", 2, 0, false},
          Expected{"blob.bin", "added", 0, 0, true}, Expected{"link", "added", 1, 0, false}}) {
        SCOPED_TRACE(e.path);
        const Value &f = fileNamed(files, e.path);
        EXPECT_EQ(f["status"], e.status);
        EXPECT_EQ(f["added"], e.added);
        EXPECT_EQ(f["deleted"], e.deleted);
        EXPECT_EQ(f["binary"], e.binary);
    }
    EXPECT_EQ(files.size(), 6u);
    EXPECT_EQ(changes["added"], 4);
    EXPECT_EQ(changes["deleted"], 1);
    const std::string diff = changes["diff"];
    EXPECT_NE(diff.find("diff --git a/untracked.txt b/untracked.txt\nnew file mode 100644\n--- /dev/null\n+++ "
                        "b/untracked.txt\n@@ -0,0 +1,2 @@\n+a\n+b\n\\ No newline at end of file\n"),
              std::string::npos)
        << diff;
    EXPECT_NE(diff.find("new file mode 120000\n--- /dev/null\n+++ b/link\n@@ -0,0 +1 @@\n+/etc/passwd\n"),
              std::string::npos);
    EXPECT_NE(diff.find("Binary files /dev/null and b/blob.bin differ"), std::string::npos);
    EXPECT_NE(diff.find("diff --git a/keep.txt b/keep.txt\n"), std::string::npos) << diff;
    EXPECT_EQ(diff.find('\x1b'), std::string::npos) << "no colour";
    EXPECT_EQ(diff.find("root:"), std::string::npos); // the link was never followed
    // The user's index is untouched: nothing untracked became known to git.
    EXPECT_EQ(gitIn(checkout, {"diff", "--cached", "--name-only"}), "");

    // The run's summary is stored, so the board's chip shows it.
    const Value snapshot = service->call("snapshot")["data"];
    EXPECT_EQ(snapshot["agentRuns"][0]["changes"], Value({{"files", 6}, {"added", 4}, {"deleted", 1}}));
}

TEST_F(TaskGitTest, ChangesOutsideARepositoryAndPastTheCap)
{
    start();
    // No run: the project's folder, which is no repository.
    const fs::path plain = root / "plain";
    fs::create_directories(plain);
    const Value board = service->call("get_project_folder", {{"id", projectId}})["data"];
    service->call("set_project_folder",
                  {{"id", projectId}, {"expectedRevision", board["revision"]}, {"workingFolder", plain.string()}});
    const Value t = newTask("Plain");
    Value changes = service->call("native_task_changes", {{"task", t["id"]}})["data"];
    EXPECT_EQ(changes["repository"], false);
    EXPECT_EQ(changes["folder"], plain.string());
    EXPECT_TRUE(changes["files"].empty());
    EXPECT_FALSE(changes.contains("base"));
    EXPECT_EQ(service->call("native_task_changes", {{"task", "nope"}})["error"]["code"], "NOT_FOUND");

    // 400 files of 1 KiB each: the diff keeps whole sections up to 256 KiB.
    const Value board2 = service->call("get_project_folder", {{"id", projectId}})["data"];
    service->call("set_project_folder",
                  {{"id", projectId}, {"expectedRevision", board2["revision"]}, {"workingFolder", work.string()}});
    for (int i = 0; i < 400; ++i)
        std::ofstream(work / ("f" + std::to_string(i) + ".txt")) << std::string(1000, 'x') << "\n";
    changes = service->call("native_task_changes", {{"task", t["id"]}})["data"];
    EXPECT_EQ(changes["repository"], true);
    EXPECT_FALSE(changes.contains("base")); // compared with HEAD
    EXPECT_EQ(changes["files"].size(), 400u);
    EXPECT_EQ(changes["truncated"], true);
    const std::string diff = changes["diff"];
    EXPECT_LE(diff.size(), 262'144u);
    EXPECT_GT(diff.size(), 200'000u);
    EXPECT_TRUE(diff.ends_with("x\n")) << "a section cut short";
}

// Untracked files are read within one budget per request: a large text file
// is counted line by line and kept out of the diff, binary means a NUL in
// the first 8,000 bytes only, and a file past the budget is listed without
// counts, the diff marked as cut.
TEST_F(TaskGitTest, UntrackedFilesAreReadWithinOneBudget)
{
    start();
    const Value board = service->call("get_project_folder", {{"id", projectId}})["data"];
    service->call("set_project_folder",
                  {{"id", projectId}, {"expectedRevision", board["revision"]}, {"workingFolder", work.string()}});
    const Value t = newTask("Large files");
    const std::string line = std::string(1023, 'x') + "\n";
    const auto writeLines = [&](const std::string &name, int lines) {
        std::ofstream out(work / name, std::ios::binary);
        for (int i = 0; i < lines; ++i)
            out << line;
    };
    struct Case
    {
        std::string path;
        int added;
        bool binary;
        bool inDiff;
    };
    // Listed in this order. The first large file cuts the diff, so no later
    // file has a section; three 9 MiB files take 27 of the 32 MiB.
    const std::vector<Case> cases{
        {"a-nul-at-7999.bin", 0, true, true}, {"a-nul-at-8000.txt", 1, false, true},
        {"big1.txt", 9 * 1024, false, false}, {"big2.txt", 9 * 1024, false, false},
        {"big3.txt", 9 * 1024, false, false}, {"past-the-budget.txt", 0, false, false}, // 6 MiB: more than is left
    };
    for (const char *name : {"big1.txt", "big2.txt", "big3.txt"})
        writeLines(name, 9 * 1024);
    std::ofstream(work / "a-nul-at-7999.bin", std::ios::binary) << std::string(7999, 'a') << std::string(1, '\0');
    std::ofstream(work / "a-nul-at-8000.txt", std::ios::binary)
        << std::string(8000, 'a') << std::string(1, '\0') << "\n";
    writeLines("past-the-budget.txt", 6 * 1024);

    const Value reply = service->call("native_task_changes", {{"task", t["id"]}});
    ASSERT_FALSE(reply.contains("error")) << reply.dump().substr(0, 500);
    const Value &changes = reply["data"];
    EXPECT_EQ(changes["truncated"], true);
    EXPECT_EQ(changes["files"].size(), cases.size());
    const std::string diff = changes["diff"];
    int added = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const Value &f = fileNamed(changes["files"], c.path);
        EXPECT_EQ(f["status"], "added");
        EXPECT_EQ(f["added"], c.added);
        EXPECT_EQ(f["binary"], c.binary);
        EXPECT_EQ(diff.find("diff --git a/" + c.path + " ") != std::string::npos, c.inDiff);
        added += c.added;
    }
    EXPECT_EQ(changes["added"], added);
    EXPECT_NE(diff.find("Binary files /dev/null and b/a-nul-at-7999.bin differ"), std::string::npos);
}

// Names git quotes or ends with a TAB, committed then changed, and new ones
// the service writes sections for: each file of the reply finds its own
// patch as the Changes tab cuts the diff, also two names that differ only in
// a byte that is no UTF-8 and show alike.
TEST_F(TaskGitTest, EveryNameFindsItsOwnPatch)
{
    start();
    const std::vector<std::string> names{
        "Meeting notes.md", "say \"hi\".txt", "back\\slash.txt", "tab\there.txt", "new\nline.txt",
        "bell\a.txt",       "caf\u00e9.md",   "x\xff.txt",       "x\xfe.txt",     "dir with space/b c.txt"};
    for (const auto &name : names) {
        fs::create_directories((work / "tracked" / name).parent_path());
        std::ofstream(work / "tracked" / name) << "one\n";
    }
    commitAll(work, "names");
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::ofstream(work / "tracked" / names[i], std::ios::app) << "changed " << i << "\n";
        fs::create_directories((work / "new" / names[i]).parent_path());
        std::ofstream(work / "new" / names[i]) << "added " << i << "\n";
    }
    const Value board = service->call("get_project_folder", {{"id", projectId}})["data"];
    service->call("set_project_folder",
                  {{"id", projectId}, {"expectedRevision", board["revision"]}, {"workingFolder", work.string()}});
    const Value t = newTask("Names");

    const Value reply = service->call("native_task_changes", {{"task", t["id"]}});
    ASSERT_FALSE(reply.contains("error")) << reply.dump();
    const auto changes = pairwell::json::decodeAs<quillmere::TaskChangesResult>(reply["data"]);
    EXPECT_FALSE(changes.truncated);
    EXPECT_EQ(changes.files.size(), 2 * names.size());
    const auto patches = pairwell::UnifiedDiff::patches(changes.diff);
    const auto fileOf = [&](const std::string &key) {
        const auto it = std::find_if(changes.files.begin(), changes.files.end(),
                                     [&](const quillmere::TaskChangeFile &f) { return f.key() == key; });
        return it == changes.files.end() ? std::optional<quillmere::TaskChangeFile>() : *it;
    };
    for (std::size_t i = 0; i < names.size(); ++i) {
        for (const std::string folder : {"tracked", "new"}) {
            const std::string key = folder + "/" + names[i];
            SCOPED_TRACE(key);
            const auto file = fileOf(key);
            ASSERT_TRUE(file);
            EXPECT_EQ(file->added, 1);
            const auto patch = patches.find(key);
            ASSERT_NE(patch, patches.end());
            const std::string line = (folder == "new" ? "\n+added " : "\n+changed ") + std::to_string(i) + "\n";
            EXPECT_NE(patch->second.find(line), std::string::npos) << patch->second;
        }
    }
    EXPECT_EQ(fileOf("new/x\xff.txt")->path, "new/x\uFFFD.txt");
    EXPECT_EQ(fileOf("new/x\xfe.txt")->path, "new/x\uFFFD.txt");
}

TEST_F(TaskGitTest, ACommitIsMadeOnceFromWhatTheUserStaged)
{
    start();
    const fs::path checkout = isolatedTask("Commit");
    const std::vector<std::string> names{"with blanks.txt", "new\nline.txt", "-leading.txt"};
    for (const auto &name : names)
        std::ofstream(checkout / name) << name << "\n";
    gitIn(checkout, {"add", "--", "with blanks.txt", "new\nline.txt", "-leading.txt"});
    std::ofstream(checkout / "unstaged.txt") << "left out\n";

    const Value preview = service->call("native_task_commit_preview", input())["data"];
    EXPECT_EQ(preview["ref"], "quillmere/task-" + task["id"].get<std::string>());
    EXPECT_EQ(preview["head"], startCommit);
    EXPECT_EQ(preview["changes"].size(), 3u) << preview.dump();
    for (const auto &change : preview["changes"])
        EXPECT_EQ(change["status"], "A");
    EXPECT_FALSE(preview.contains("previous"));
    EXPECT_EQ(preview["fingerprint"].get<std::string>().size(), 64u);

    // A request id that is no lower-case UUID is refused before anything.
    Value bad = confirmInput(preview, "F5B2C1D0-0000-4000-8000-000000000001");
    bad["message"] = "Add files";
    EXPECT_EQ(service->call("native_task_commit_confirm", bad)["error"]["code"], "INVALID_ARGUMENT");
    Value blank = confirmInput(preview, "f5b2c1d0-0000-4000-8000-000000000009");
    blank["message"] = " \n ";
    EXPECT_EQ(service->call("native_task_commit_confirm", blank)["error"]["code"], "INVALID_ARGUMENT");

    Value confirm = confirmInput(preview, "f5b2c1d0-0000-4000-8000-000000000001");
    confirm["message"] = "--amend\n\n# kept as typed ";
    const Value receipt = service->call("native_task_commit_confirm", confirm);
    ASSERT_FALSE(receipt.contains("error")) << receipt.dump();
    const std::string made = receipt["data"]["commit"];
    EXPECT_EQ(gitIn(checkout, {"rev-parse", "HEAD"}), made);
    QProcess show;
    show.start("git", {"-C", QString::fromStdString(checkout.string()), "log", "-1", "--format=%B"});
    show.waitForFinished();
    EXPECT_TRUE(show.readAllStandardOutput().toStdString().starts_with("--amend\n\n# kept as typed "));
    for (const auto &name : names)
        gitIn(checkout, {"cat-file", "-e", QString::fromStdString("HEAD:" + name)});
    EXPECT_EQ(gitIn(checkout, {"status", "--porcelain", "--", "unstaged.txt"}), "?? unstaged.txt");

    // A retry after a lost reply gets the same receipt, and no second commit.
    const Value again = service->call("native_task_commit_confirm", confirm);
    EXPECT_EQ(again["data"], receipt["data"]);
    EXPECT_EQ(gitIn(checkout, {"rev-list", "--count", QString::fromStdString(startCommit + "..HEAD")}), "1");

    // Staging more after the preview makes the preview stale.
    const Value second = service->call("native_task_commit_preview", input())["data"];
    gitIn(checkout, {"add", "unstaged.txt"});
    Value stale = confirmInput(second, "f5b2c1d0-0000-4000-8000-000000000002");
    stale["message"] = "More";
    const Value refused = service->call("native_task_commit_confirm", stale);
    EXPECT_EQ(refused["error"]["code"], "CONFLICT");
    EXPECT_EQ(refused["error"]["message"], "The task workspace changed after the preview. Review it again.");
    EXPECT_EQ(gitIn(checkout, {"rev-parse", "HEAD"}), made);
}

TEST_F(TaskGitTest, TheBranchIsPushedUnforcedAndATokenInTheAddressNeverShows)
{
    start();
    const fs::path checkout = isolatedTask("Push");
    std::ofstream(checkout / "work.txt") << "done\n";
    commitAll(checkout, "work");
    const std::string branch = "quillmere/task-" + task["id"].get<std::string>();

    const Value preview = service->call("native_task_push_preview", input())["data"];
    EXPECT_EQ(preview["remote"], bare.string());
    EXPECT_EQ(preview["ref"], branch);
    EXPECT_EQ(preview["commit"], gitIn(checkout, {"rev-parse", "HEAD"}));
    EXPECT_FALSE(preview.contains("previous"));
    const Value receipt =
        service->call("native_task_push_confirm", confirmInput(preview, "a5b2c1d0-0000-4000-8000-000000000001"));
    ASSERT_FALSE(receipt.contains("error")) << receipt.dump();
    EXPECT_EQ(gitIn(bare, {"rev-parse", "refs/heads/" + QString::fromStdString(branch)}), preview["commit"]);
    // The remote-tracking ref moves with it, in the repository itself.
    EXPECT_EQ(gitIn(work, {"rev-parse", "refs/remotes/origin/" + QString::fromStdString(branch)}), preview["commit"]);

    // The destination moves after the preview: the push is refused, never forced.
    std::ofstream(checkout / "work.txt", std::ios::app) << "more\n";
    commitAll(checkout, "more");
    const Value next = service->call("native_task_push_preview", input())["data"];
    EXPECT_EQ(next["previous"], preview["commit"]);
    const fs::path other = root / "other";
    gitIn(root, {"clone", "-q", "-b", QString::fromStdString(branch), QString::fromStdString(bare.string()),
                 QString::fromStdString(other.string())});
    std::ofstream(other / "theirs.txt") << "theirs\n";
    commitAll(other, "theirs");
    gitIn(other, {"push", "-q", "origin", QString::fromStdString(branch)});
    const Value moved =
        service->call("native_task_push_confirm", confirmInput(next, "a5b2c1d0-0000-4000-8000-000000000002"));
    EXPECT_EQ(moved["error"]["code"], "CONFLICT");

    // An https address with a user and token: never in a reply or the log.
    gitIn(checkout, {"remote", "set-url", "origin", "https://me:tok-secret@127.0.0.1:9/owner/repo.git"});
    const Value failed = service->call("native_task_push_preview", input());
    ASSERT_TRUE(failed.contains("error"));
    EXPECT_EQ(failed.dump().find("tok-secret"), std::string::npos) << failed.dump();
    EXPECT_NE(failed.dump().find("127.0.0.1"), std::string::npos) << failed.dump();
    EXPECT_EQ(service->log().find("tok-secret"), std::string::npos);

    // A push address of its own: the preview names it, asks it for the
    // destination's tip, and the push goes there alone.
    const fs::path pushed = root / "pushed.git";
    gitIn(root, {"init", "-q", "--bare", QString::fromStdString(pushed.string())});
    gitIn(checkout, {"push", "-q", QString::fromStdString(pushed.string()),
                     QString::fromStdString("HEAD~1:refs/heads/" + branch)});
    gitIn(checkout, {"remote", "set-url", "origin", QString::fromStdString(bare.string())});
    gitIn(checkout, {"remote", "set-url", "--push", "origin", QString::fromStdString(pushed.string())});
    const Value elsewhere = service->call("native_task_push_preview", input())["data"];
    EXPECT_EQ(elsewhere["remote"], pushed.string());
    EXPECT_EQ(elsewhere["previous"], gitIn(checkout, {"rev-parse", "HEAD~1"}));
    const std::string theirs = gitIn(bare, {"rev-parse", QString::fromStdString("refs/heads/" + branch)});
    ASSERT_FALSE(
        service->call("native_task_push_confirm", confirmInput(elsewhere, "a5b2c1d0-0000-4000-8000-000000000003"))
            .contains("error"));
    EXPECT_EQ(gitIn(pushed, {"rev-parse", QString::fromStdString("refs/heads/" + branch)}), elsewhere["commit"]);
    EXPECT_EQ(gitIn(bare, {"rev-parse", QString::fromStdString("refs/heads/" + branch)}), theirs);

    // The push address moves after the preview: the confirmation is refused
    // and neither destination receives anything.
    std::ofstream(checkout / "work.txt", std::ios::app) << "again\n";
    commitAll(checkout, "again");
    const Value beforeSwap = service->call("native_task_push_preview", input())["data"];
    const fs::path swapped = root / "swapped.git";
    gitIn(root,
          {"clone", "-q", "--bare", QString::fromStdString(pushed.string()), QString::fromStdString(swapped.string())});
    gitIn(checkout, {"remote", "set-url", "--push", "origin", QString::fromStdString(swapped.string())});
    const Value swappedPush =
        service->call("native_task_push_confirm", confirmInput(beforeSwap, "a5b2c1d0-0000-4000-8000-000000000004"));
    EXPECT_EQ(swappedPush["error"]["code"], "CONFLICT") << swappedPush.dump();
    for (const fs::path &destination : {pushed, swapped})
        EXPECT_EQ(gitIn(destination, {"rev-parse", QString::fromStdString("refs/heads/" + branch)}),
                  elsewhere["commit"]);

    // An address with a user and token is named by its host alone, never
    // the user or token.
    gitIn(checkout, {"remote", "set-url", "--push", "origin", "https://me:tok-secret@example.invalid/owner/repo.git"});
    const Value named = service->call("native_task_push_preview", input());
    EXPECT_EQ(named.dump().find("tok-secret"), std::string::npos) << named.dump();
    EXPECT_EQ(named.dump().find("me:"), std::string::npos) << named.dump();
    EXPECT_NE(named.dump().find("example.invalid/owner/repo.git"), std::string::npos) << named.dump();
}

// Every git a request runs reads the one view of the repository that the
// request made: the settings it read and checked once (a push goes where the
// address its own preview read says), and the view goes with the request.
TEST_F(TaskGitTest, EveryGitOfARequestReadsItsOneViewOfTheRepository)
{
    const fs::path tools = root / "tools", log = root / "views.log";
    fs::create_directories(tools);
    const QString realGit = QStandardPaths::findExecutable(QStringLiteral("git"));
    ASSERT_FALSE(realGit.isEmpty());
    writeScript(tools / "git", "echo \"${GIT_COMMON_DIR:-none}|$*\" >> '" + log.string() + "'\nexec '"
                                   + realGit.toStdString() + "' \"$@\"");
    start({{"PATH", QString::fromStdString(tools.string()) + ":" + fake.environment().value("PATH")}});
    const fs::path checkout = isolatedTask("Views");
    std::ofstream(checkout / "work.txt") << "done\n";
    gitIn(checkout, {"add", "work.txt"});

    for (const auto &[name, in] : {std::pair{"native_task_changes", Value{{"task", task["id"]}}},
                                   {"native_task_commit_preview", input()},
                                   {"native_task_push_preview", input()},
                                   {"native_task_recovery_preview", input()}}) {
        SCOPED_TRACE(name);
        fs::remove(log);
        const Value reply = service->call(name, in);
        ASSERT_FALSE(reply.contains("error")) << reply.dump();
        std::ifstream lines(log);
        std::set<std::string> views;
        int commands = 0;
        for (std::string line; std::getline(lines, line);) {
            // The destination's own git, started by the push's look at it,
            // reads that repository alone.
            if (line.starts_with("none|") && line.find(" upload-pack") != std::string::npos)
                continue;
            views.insert(line.substr(0, line.find('|')));
            ++commands;
        }
        EXPECT_GT(commands, 2);
        ASSERT_EQ(views.size(), 1u) << testing::PrintToString(views);
        EXPECT_NE(*views.begin(), "none");
        // It goes once the request's last step has let go of it, just after
        // the reply.
        EXPECT_TRUE(quillmere::test::waitUntil([&] { return !fs::exists(*views.begin()); }));
    }
}

// A partial clone whose promisor remote is the push's own destination: what
// the push may fetch comes from where the preview said it goes.
TEST_F(TaskGitTest, APartialClonePushesToItsOwnPromisor)
{
    start();
    const fs::path checkout = isolatedTask("Promisor");
    gitIn(work, {"config", "core.repositoryFormatVersion", "1"});
    gitIn(work, {"config", "extensions.partialClone", "origin"});
    gitIn(work, {"config", "remote.origin.promisor", "true"});
    std::ofstream(checkout / "work.txt") << "done\n";
    commitAll(checkout, "work");

    const Value preview = service->call("native_task_push_preview", input());
    ASSERT_FALSE(preview.contains("error")) << preview.dump();
    const Value receipt = service->call("native_task_push_confirm",
                                        confirmInput(preview["data"], "a5b2c1d0-0000-4000-8000-000000000010"));
    ASSERT_FALSE(receipt.contains("error")) << receipt.dump();
    EXPECT_EQ(gitIn(bare, {"rev-parse",
                           QString::fromStdString("refs/heads/quillmere/task-" + task["id"].get<std::string>())}),
              preview["data"]["commit"]);
}

// Only a HEAD that is detached is called so: a HEAD git cannot read says
// git's own reason, before any of the repository's settings are taken.
TEST_F(TaskGitTest, ABranchIsAskedForOnlyOfAHeadThatIsDetached)
{
    start();
    const fs::path checkout = isolatedTask("Branch");
    gitIn(checkout, {"checkout", "-q", "--detach"});
    const Value detached = service->call("native_task_push_preview", input());
    EXPECT_EQ(detached["error"]["code"], "CONFLICT") << detached.dump();
    EXPECT_NE(detached.dump().find("HEAD is detached"), std::string::npos) << detached.dump();

    const fs::path head = gitIn(checkout, {"rev-parse", "--git-path", "HEAD"});
    std::ofstream(head.is_absolute() ? head : checkout / head) << "not a reference\n";
    const Value unreadable = service->call("native_task_push_preview", input());
    ASSERT_TRUE(unreadable.contains("error")) << unreadable.dump();
    EXPECT_EQ(unreadable.dump().find("HEAD is detached"), std::string::npos) << unreadable.dump();
    EXPECT_NE(unreadable.dump().find("Git couldn’t read the repository’s settings: fatal: not a git repository"),
              std::string::npos)
        << unreadable.dump();
}

TEST_F(TaskGitTest, ADraftPullRequestOpensOnGitHubWithTheTokenInTheHeaderOnly)
{
    start();
    const fs::path checkout = isolatedTask("Pull");
    const std::string branch = "quillmere/task-" + task["id"].get<std::string>();
    gitIn(checkout, {"remote", "set-url", "origin", "https://github.com/owner/repo.git"});
    // Not pushed yet.
    EXPECT_EQ(service->call("native_task_pull_preview", input())["error"]["message"], "Push the task branch first.");
    std::ofstream(checkout / "work.txt") << "done\n";
    commitAll(checkout, "work");
    gitIn(checkout, {"push", "-q", QString::fromStdString(bare.string()), QString::fromStdString(branch)});

    const std::string page = "https://github.com/owner/repo/pull/7";
    github.answer("[]", R"({"number":7,"html_url":")" + page + R"(","draft":true})");
    const Value preview = service->call("native_task_pull_preview", input())["data"];
    EXPECT_EQ(preview["github"], "owner/repo");
    EXPECT_EQ(preview["branch"], branch);
    EXPECT_EQ(preview["base"], "main");
    EXPECT_EQ(preview["baseCommit"], startCommit);
    EXPECT_EQ(preview["commit"], gitIn(checkout, {"rev-parse", "HEAD"}));
    EXPECT_FALSE(preview.contains("existing"));
    EXPECT_FALSE(preview.contains("credentialSource"));

    Value confirm = confirmInput(preview, "b5b2c1d0-0000-4000-8000-000000000001");
    confirm["title"] = " Title ";
    confirm["body"] = "Body\n";
    const Value receipt = service->call("native_task_pull_confirm", confirm);
    ASSERT_FALSE(receipt.contains("error")) << receipt.dump();
    EXPECT_EQ(receipt["data"], Value({{"number", 7}, {"url", page}, {"draft", true}}));
    const auto requests = github.requests();
    ASSERT_EQ(requests.size(), 3u); // two lists (preview, confirmation) and the create
    const auto &created = requests.back();
    EXPECT_TRUE(created.head.starts_with("POST /repos/owner/repo/pulls HTTP/1.1")) << created.head;
    EXPECT_NE(created.head.find("Authorization: Bearer tok-123"), std::string::npos) << created.head;
    const Value body = pairwell::json::parse(created.body);
    EXPECT_EQ(body,
              Value({{"title", " Title "}, {"body", "Body\n"}, {"head", branch}, {"base", "main"}, {"draft", true}}));
    for (const auto &r : requests)
        EXPECT_EQ((r.head.substr(0, r.head.find("\r\n")) + r.body).find("tok-123"), std::string::npos);
    EXPECT_EQ(service->call("native_task_pull_confirm", confirm)["data"], receipt["data"]);
    EXPECT_EQ(github.requests().size(), 3u);

    // An open pull request of the branch is shown; a page that is not
    // GitHub's over https is refused.
    github.answer(R"([{"number":7,"html_url":")" + page + R"(","draft":true}])", "");
    EXPECT_EQ(service->call("native_task_pull_preview", input())["data"]["existing"],
              Value({{"number", 7}, {"url", page}, {"draft", true}}));
    github.answer(R"([{"number":7,"html_url":"http://github.com/owner/repo/pull/7","draft":true}])", "");
    EXPECT_EQ(service->call("native_task_pull_preview", input())["error"]["code"], "SERVICE_ERROR");

    gitIn(checkout, {"remote", "set-url", "origin", QString::fromStdString(bare.string())});
    EXPECT_EQ(service->call("native_task_pull_preview", input())["error"]["message"],
              "This repository is not on GitHub.");
}

// The preview's address comes from a command's output and from the run's
// own tool; the logs hold the command and the agent's diagnostic output.
TEST_F(TaskGitTest, ARunsPreviewComesFromItsOutputAndItsToolAndItsLogsAreRead)
{
    using Json = nlohmann::json;
    const Json toolUse = {
        {"type", "assistant"},
        {"message",
         {{"id", "m-1"},
          {"model", "claude"},
          {"content",
           {{{"type", "tool_use"}, {"id", "tu-1"}, {"name", "Bash"}, {"input", {{"command", "npm run dev"}}}}}}}}};
    const Json toolResult = {
        {"type", "user"},
        {"message",
         {{"role", "user"},
          {"content",
           {{{"type", "tool_result"}, {"tool_use_id", "tu-1"}, {"content", "Ready on http://localhost:5173/."}}}}}}};
    fake.script(
        then(claudeOpening(), {say(toolUse), say(toolResult), {{"err", "diagnostic line"}}, {{"waitEof", true}}}),
        "claude");
    start();
    const Value t = newTask("Serve");
    service->call("move_task", {{"id", t["id"]},
                                {"expectedRevision", t["revision"]},
                                {"status", "Sent to agent"},
                                {"agent", "claude-code"},
                                {"requestKey", "mac:serve"}});
    Value run = runInState(t, "working");
    for (int waited = 0; waited < 10'000 && !run.contains("previewUrl"); waited += 50) {
        QThread::msleep(50);
        run = runInState(t, "working");
    }
    EXPECT_EQ(run["previewUrl"], "http://localhost:5173/");
    EXPECT_TRUE(std::any_of(service->eventLines.begin(), service->eventLines.end(),
                            [&](const Value &e) { return e["event"] == "task-run" && e["task"] == t["id"]; }));

    // Output is stored a quarter second at a time.
    Value logs = service->call("native_task_logs", {{"task", t["id"]}})["data"];
    for (int waited = 0; waited < 10'000 && (logs["output"].empty() || logs["log"]["text"] == ""); waited += 50) {
        QThread::msleep(50);
        logs = service->call("native_task_logs", {{"task", t["id"]}})["data"];
    }
    ASSERT_EQ(logs["output"].size(), 1u) << logs.dump();
    EXPECT_EQ(logs["output"][0]["title"], "npm run dev");
    EXPECT_NE(logs["output"][0]["text"].get<std::string>().find("http://localhost:5173/"), std::string::npos);
    EXPECT_EQ(logs["log"]["path"], run["logPath"]);
    EXPECT_NE(logs["log"]["text"].get<std::string>().find("diagnostic line"), std::string::npos) << logs.dump();

    // The run's own grant sees the tool; what it reports must be loopback.
    const Json argv = fake.records().at(0)["argv"];
    const auto config = std::find(argv.begin(), argv.end(), "--mcp-config");
    ASSERT_NE(config, argv.end());
    std::ifstream file((config + 1)->get<std::string>());
    const Value mcp = pairwell::json::parse(std::string((std::istreambuf_iterator<char>(file)), {}));
    const std::string token = mcp["mcpServers"]["quillmere"]["headers"]["Authorization"].get<std::string>().substr(7);
    const QUrl endpoint(QString::fromStdString(mcp["mcpServers"]["quillmere"]["url"].get<std::string>()));
    const auto call = [&](const Value &params) {
        const auto reply = postToLocalServer(
            static_cast<std::uint16_t>(endpoint.port()), token,
            pairwell::json::write(Value{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"}, {"params", params}}),
            std::chrono::seconds(10));
        return pairwell::json::parse(reply.body);
    };
    const auto report = [&](const std::string &url) {
        return call({{"name", "report_preview_url"}, {"arguments", {{"url", url}}}})["result"];
    };
    const auto listed = pairwell::json::parse(postToLocalServer(static_cast<std::uint16_t>(endpoint.port()), token,
                                                                R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})",
                                                                std::chrono::seconds(10))
                                                  .body);
    EXPECT_TRUE(std::any_of(listed["result"]["tools"].begin(), listed["result"]["tools"].end(),
                            [](const Value &tool) { return tool["name"] == "report_preview_url"; }));
    for (const char *refused : {"http://example.com:3000/", "file:///etc/passwd", "ftp://127.0.0.1:21/",
                                "http://user:pw@localhost:3000/", "javascript:alert(1)"})
        EXPECT_EQ(report(refused)["isError"], true) << refused;
    EXPECT_FALSE(report("HTTP://[::1]:8080/app").contains("isError"));
    for (int waited = 0; waited < 10'000 && run["previewUrl"] != "HTTP://[::1]:8080/app"; waited += 50) {
        QThread::msleep(50);
        run = runInState(t, "working");
    }
    EXPECT_EQ(run["previewUrl"], "HTTP://[::1]:8080/app");
    service->call("stop_agent_run", {{"runId", run["id"]}});
    runInState(t, "canceled");

    // A log that is no regular file is refused with a sentence; reading it never blocks.
    const fs::path logPath = run["logPath"].get<std::string>();
    fs::remove(logPath);
    ASSERT_EQ(::mkfifo(logPath.c_str(), 0600), 0);
    const Value fifo = service->call("native_task_logs", {{"task", t["id"]}})["data"];
    EXPECT_FALSE(fifo["log"]["error"].get<std::string>().empty()) << fifo.dump();
    EXPECT_EQ(fifo["log"]["text"], "") << fifo.dump();
}
