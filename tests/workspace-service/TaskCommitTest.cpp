// The inspector's commit as the user meets it around its edges: signed with
// the user's own program, refused with git's own words, and answered once
// per task and request, even after the service ended between git's commit
// and its receipt.
#include "tests/workspace-service/TaskGitFixture.h"

using namespace quillmere::workspace::test;
namespace fs = std::filesystem;

namespace {

class TaskCommitTest : public TaskGitTest
{
protected:
    Value commitPreview() { return service->call("native_task_commit_preview", input())["data"]; }

    Value confirm(const Value &preview, const std::string &requestID, const std::string &message)
    {
        Value in = confirmInput(preview, requestID);
        in["message"] = message;
        return service->call("native_task_commit_confirm", in);
    }

    std::string commitsSinceStart(const fs::path &checkout)
    {
        return gitIn(checkout, {"rev-list", "--count", QString::fromStdString(startCommit + "..HEAD")});
    }
};

} // namespace

// The user's gpg.program is what signs, as it is at the terminal.
TEST_F(TaskCommitTest, TheUsersOwnSigningProgramSignsTheCommit)
{
    const fs::path signer = root / "signer";
    writeScript(signer, "touch '" + (root / "signed").string()
                            + "'; cat >/dev/null; printf '\\n[GNUPG:] SIG_CREATED D 1 8 00 0 X\\n' >&2; "
                              "printf -- '-----BEGIN PGP SIGNATURE-----\\n\\nx\\n-----END PGP SIGNATURE-----\\n'");
    std::ofstream(home / ".gitconfig", std::ios::app)
        << "[gpg]\n\tprogram = " << signer.string() << "\n[commit]\n\tgpgSign = true\n[user]\n\tsigningKey = me\n";
    start();
    const fs::path checkout = isolatedTask("Signed");
    std::ofstream(checkout / "signed.txt") << "signed\n";
    gitIn(checkout, {"add", "signed.txt"});

    const Value receipt = confirm(commitPreview(), "c5b2c1d0-0000-4000-8000-000000000001", "Signed");
    ASSERT_FALSE(receipt.contains("error")) << receipt.dump();
    EXPECT_TRUE(fs::exists(root / "signed"));
    EXPECT_NE(gitIn(checkout, {"cat-file", "commit", "HEAD"}).find("gpgsig -----BEGIN PGP SIGNATURE-----"),
              std::string::npos);
}

TEST_F(TaskCommitTest, ACommitOfNothingSaysWhyInGitsOwnWords)
{
    start();
    const fs::path checkout = isolatedTask("Nothing");
    const Value refused = confirm(commitPreview(), "c5b2c1d0-0000-4000-8000-000000000002", "Nothing");
    EXPECT_EQ(refused["error"]["message"], "Git couldn’t make the commit: nothing to commit, working tree clean");
    std::ofstream(checkout / "untracked.txt") << "left out\n";
    EXPECT_EQ(confirm(commitPreview(), "c5b2c1d0-0000-4000-8000-000000000003", "Nothing")["error"]["message"],
              "Git couldn’t make the commit: nothing added to commit but untracked files present (use \"git add\" "
              "to track)");
    EXPECT_EQ(commitsSinceStart(checkout), "0");
}

// A request id a second task presents again is that task's own: it commits
// there, and never answers with the first task's commit.
TEST_F(TaskCommitTest, AReceiptBelongsToItsTask)
{
    start();
    const std::string requestID = "c5b2c1d0-0000-4000-8000-000000000004";
    const fs::path first = isolatedTask("First");
    std::ofstream(first / "first.txt") << "first\n";
    gitIn(first, {"add", "first.txt"});
    const Value firstReceipt = confirm(commitPreview(), requestID, "First");
    ASSERT_FALSE(firstReceipt.contains("error")) << firstReceipt.dump();

    const fs::path second = isolatedTask("Second");
    std::ofstream(second / "second.txt") << "second\n";
    gitIn(second, {"add", "second.txt"});
    const Value secondReceipt = confirm(commitPreview(), requestID, "Second");
    ASSERT_FALSE(secondReceipt.contains("error")) << secondReceipt.dump();
    EXPECT_EQ(secondReceipt["data"]["commit"], gitIn(second, {"rev-parse", "HEAD"}));
    EXPECT_NE(secondReceipt["data"]["commit"], firstReceipt["data"]["commit"]);
    EXPECT_EQ(commitsSinceStart(second), "1");
}

// The service ended after git made the commit and before the receipt was
// stored: the same confirmation finds that commit by its message and tree
// and answers with it, making none again. Another message finds none.
TEST_F(TaskCommitTest, AConfirmationWhoseReceiptWasLostFindsItsCommit)
{
    start();
    const fs::path checkout = isolatedTask("Lost");
    std::ofstream(checkout / "lost.txt") << "lost\n";
    gitIn(checkout, {"add", "lost.txt"});
    const Value preview = commitPreview();
    const std::string message = "Keep the receipt\n\n# as typed ";
    std::ofstream(root / "message", std::ios::binary) << message;
    gitIn(checkout, {"-c", "user.name=Q", "-c", "user.email=q@example.invalid", "commit", "-q", "--no-verify",
                     "--cleanup=verbatim", "-F", QString::fromStdString((root / "message").string())});
    const std::string made = gitIn(checkout, {"rev-parse", "HEAD"});

    const Value other = confirm(preview, "c5b2c1d0-0000-4000-8000-000000000005", "Another message");
    EXPECT_EQ(other["error"]["message"], "The task workspace changed after the preview. Review it again.");
    const Value receipt = confirm(preview, "c5b2c1d0-0000-4000-8000-000000000006", message);
    ASSERT_FALSE(receipt.contains("error")) << receipt.dump();
    EXPECT_EQ(receipt["data"]["commit"], made);
    EXPECT_EQ(commitsSinceStart(checkout), "1");
}

// The commit through the request's own view of the repository lands in the
// repository itself: its branch moves there, the index is written in place,
// and a packed ref the user deleted meanwhile stays deleted.
TEST_F(TaskCommitTest, ACommitLandsInTheRepositoryWhosePackedRefsChangeMeanwhile)
{
    start();
    const fs::path checkout = isolatedTask("Packed");
    gitIn(work, {"branch", "other"});
    gitIn(work, {"pack-refs", "--all"});
    std::ofstream(checkout / "packed.txt") << "packed\n";
    gitIn(checkout, {"add", "packed.txt"});
    const Value preview = commitPreview();
    gitIn(work, {"branch", "-D", "other"});

    const Value receipt = confirm(preview, "c5b2c1d0-0000-4000-8000-000000000010", "Packed");
    ASSERT_FALSE(receipt.contains("error")) << receipt.dump();
    const QString branch = QString::fromStdString("refs/heads/quillmere/task-" + task["id"].get<std::string>());
    EXPECT_EQ(gitIn(work, {"rev-parse", branch}), receipt["data"]["commit"]);
    EXPECT_EQ(gitIn(work, {"for-each-ref", "refs/heads/other"}), "");
    EXPECT_EQ(gitIn(checkout, {"status", "--porcelain"}), "");
    gitIn(work, {"fsck", "--no-progress"});
}

// The user's own git holds the index meanwhile, as a plain `git commit`
// does: the commit fails in git's own words and loses nothing, and the same
// confirmation once the other is done makes it.
TEST_F(TaskCommitTest, ACommitBesideTheUsersOwnGitFailsCleanlyAndIsMadeAfter)
{
    start();
    const fs::path checkout = isolatedTask("Beside");
    std::ofstream(checkout / "beside.txt") << "beside\n";
    gitIn(checkout, {"add", "beside.txt"});
    const Value preview = commitPreview();
    const fs::path lock = fs::path(gitIn(checkout, {"rev-parse", "--absolute-git-dir"})) / "index.lock";
    std::ofstream(lock) << "";

    const std::string requestID = "c5b2c1d0-0000-4000-8000-000000000011";
    const Value held = confirm(preview, requestID, "Beside");
    EXPECT_EQ(held["error"]["code"], "GIT_FAILED") << held.dump();
    EXPECT_NE(held.dump().find("index.lock"), std::string::npos) << held.dump();
    fs::remove(lock);
    EXPECT_EQ(gitIn(checkout, {"diff", "--cached", "--name-only"}), "beside.txt");
    EXPECT_EQ(commitsSinceStart(checkout), "0");

    const Value made = confirm(preview, requestID, "Beside");
    ASSERT_FALSE(made.contains("error")) << made.dump();
    EXPECT_EQ(gitIn(checkout, {"show", "--name-only", "--format=", "HEAD"}), "beside.txt");
    EXPECT_EQ(commitsSinceStart(checkout), "1");
}

// Git's automatic upkeep never starts from the service's commit: run in the
// background, as git runs it, it would outlive the request and the view of
// the repository it was started with. A repository whose settings ask for it
// at its second pack (in the foreground here, so that it would be done by
// the reply) keeps its packs.
TEST_F(TaskCommitTest, ACommitLeavesGitsAutomaticUpkeepAlone)
{
    start();
    const fs::path checkout = isolatedTask("Upkeep");
    gitIn(work, {"repack", "-q", "-a", "-d"});
    std::ofstream(root / "object.txt") << "one more object\n";
    const std::string object =
        gitIn(work, {"hash-object", "-w", QString::fromStdString((root / "object.txt").string())});
    gitIn(work, {"tag", "kept", QString::fromStdString(object)});
    gitIn(work, {"repack", "-q"});
    gitIn(work, {"config", "gc.autoPackLimit", "1"});
    gitIn(work, {"config", "gc.autoDetach", "false"});
    const auto packs = [&] {
        int count = 0;
        for (const auto &entry : fs::directory_iterator(work / ".git" / "objects" / "pack"))
            count += entry.path().extension() == ".pack" ? 1 : 0;
        return count;
    };
    ASSERT_EQ(packs(), 2);
    std::ofstream(checkout / "upkeep.txt") << "upkeep\n";
    gitIn(checkout, {"add", "upkeep.txt"});

    const Value receipt = confirm(commitPreview(), "c5b2c1d0-0000-4000-8000-000000000012", "Upkeep");
    ASSERT_FALSE(receipt.contains("error")) << receipt.dump();
    EXPECT_EQ(packs(), 2);
    EXPECT_EQ(commitsSinceStart(checkout), "1");
}
