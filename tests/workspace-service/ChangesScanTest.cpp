// The untracked files of a task's changes: read off the event loop, within a
// cap on what is listed, and never outside the worktree, however its folders
// are swapped for links meanwhile.
#include "tests/workspace-service/EventLoop.h"
#include "tests/workspace-service/ServiceFixture.h"
#include "workspace-service/UntrackedFiles.h"

#include <QProcess>
#include <QTimer>

#include <fcntl.h>
#include <stdio.h>

#include <atomic>
#include <iostream>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace quillmere::workspace;
using namespace quillmere::workspace::test;
namespace fs = std::filesystem;

namespace {

void gitIn(const fs::path &folder, const QStringList &arguments)
{
    QProcess git;
    git.setWorkingDirectory(QString::fromStdString(folder.string()));
    git.start("git", QStringList{"-c", "user.name=Q", "-c", "user.email=q@example.invalid"} + arguments);
    ASSERT_TRUE(git.waitForFinished(30'000));
    ASSERT_EQ(git.exitCode(), 0) << git.readAllStandardError().toStdString();
}

class ChangesScanTest : public ServiceTest
{
protected:
    void configure(WorkspaceService::Options &options) override
    {
        options.scanStarts = [this] {
            std::unique_lock lock(m_mutex);
            m_scanning = true;
            m_changed.notify_all();
            // Held until the test lets it go. The deadline only keeps a
            // fault from hanging the test: the order below then fails it.
            m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_released; });
        };
    }

    void TearDown() override
    {
        release();
        ServiceTest::TearDown();
    }

    // A task of a project whose folder is a repository with `count`
    // untracked files.
    std::string taskWithUntracked(std::size_t count)
    {
        const fs::path work = profile.parent_path() / "work";
        fs::create_directories(work / "node_modules");
        gitIn(work, {"init", "-q"});
        std::ofstream(work / "README.md") << "readme\n";
        gitIn(work, {"add", "-A"});
        gitIn(work, {"commit", "-q", "-m", "first"});
        for (std::size_t i = 0; i < count; ++i)
            std::ofstream(work / "node_modules" / ("f" + std::to_string(10'000 + i) + ".js")) << "x;\n";
        const std::string boardId = board("Scan");
        const Value folder = ok("get_project_folder", {{"id", boardId}});
        ok("set_project_folder",
           {{"id", boardId}, {"expectedRevision", folder["revision"]}, {"workingFolder", work.string()}});
        return task(boardId, "Scan")["id"].get<std::string>();
    }

    bool scanning()
    {
        const std::lock_guard lock(m_mutex);
        return m_scanning;
    }

    void release()
    {
        const std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_scanning = false;
    bool m_released = false;
};

} // namespace

// A snapshot that comes while a task's untracked files are read is answered
// first; the files past the cap are counted, not listed.
TEST_F(ChangesScanTest, ASnapshotIsAnsweredWhileUntrackedFilesAreRead)
{
    const std::size_t extra = 5;
    const std::string taskId = taskWithUntracked(kMaxUntrackedListed + extra);

    std::vector<std::string> order;
    std::optional<WorkspaceService::Outcome> changes;
    auto pending = service->handle("native_task_changes", {{"task", taskId}});
    ASSERT_TRUE(pending.later);
    pending.later([&](WorkspaceService::Outcome done) {
        order.push_back("changes");
        changes = std::move(done);
    });
    ASSERT_TRUE(waitUntil([&] { return scanning(); }, 30'000));
    // Read by the loop as a request line is, while the scan is held.
    QTimer::singleShot(0, [&] {
        order.push_back(service->handle("snapshot", Value::object()).data ? "snapshot" : "snapshot failed");
        release();
    });
    ASSERT_TRUE(waitUntil([&] { return changes.has_value(); }, 60'000));
    EXPECT_EQ(order, (std::vector<std::string>{"snapshot", "changes"}));

    ASSERT_TRUE(changes->data) << pairwell::json::write(*changes->error);
    const Value &data = *changes->data;
    EXPECT_EQ(data["files"].size(), kMaxUntrackedListed);
    EXPECT_EQ(data["unlisted"], extra);
    EXPECT_EQ(data["truncated"], true);
    EXPECT_EQ(data["added"], kMaxUntrackedListed);
    EXPECT_EQ(data["files"].back()["path"],
              "node_modules/f" + std::to_string(10'000 + kMaxUntrackedListed - 1) + ".js");
}

// The service ends while a read is under way: nothing is answered, and
// nothing the read left behind is touched after the service went.
TEST_F(ChangesScanTest, AServiceEndingWhileItReadsAnswersNothing)
{
    const std::string taskId = taskWithUntracked(20);
    bool answered = false;
    auto pending = service->handle("native_task_changes", {{"task", taskId}});
    ASSERT_TRUE(pending.later);
    pending.later([&](WorkspaceService::Outcome) { answered = true; });
    ASSERT_TRUE(waitUntil([&] { return scanning(); }, 30'000));
    release();
    service.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(answered);
}

// A folder of the listing that is, or becomes, a link to a folder outside is
// never read through, on either road: a secret beside the worktree never
// reaches a section.
TEST(UntrackedScan, NothingOutsideTheWorktreeIsRead)
{
    const fs::path root = makeTempDir("beneath");
    const fs::path work = root / "work", outside = root / "outside";
    for (const fs::path &folder : {work / "sub" / "inner", outside / "inner"})
        fs::create_directories(folder);
    for (const char *name : {"secret.txt", "inner/secret.txt"}) {
        std::ofstream(outside / name) << "OUTSIDE\n";
        std::ofstream(work / "sub" / name) << "inside\n";
    }
    fs::create_directory_symlink(outside, work / "linked");
    fs::create_directory_symlink(outside, work / "swap");
    const std::atomic<bool> never{false};
    using namespace std::string_literals;
    const std::string listing =
        "linked/inner/secret.txt\0linked/secret.txt\0sub/inner/secret.txt\0sub/secret.txt\0"s;
    const auto scan = [&](OpenRoad road) {
        return scanUntracked(work, listing, DiffSpace{.room = 1 << 20, .cut = false}, never, road);
    };

    std::vector<OpenRoad> roads{OpenRoad::componentWalk};
    const OwnedFd top = openFolder(work);
    if (openBeneath(top.get(), "sub", O_PATH | O_DIRECTORY, OpenRoad::beneath) || (errno != ENOSYS && errno != EPERM))
        roads.push_back(OpenRoad::beneath);
    else
        std::cout << "openat2 is refused here: only the component walk was tried\n";
    for (const OpenRoad road : roads) {
        SCOPED_TRACE(road == OpenRoad::beneath ? "openat2" : "component walk");
        const UntrackedScan still = scan(road);
        ASSERT_EQ(still.files.size(), 4u);
        EXPECT_EQ(still.files[0].added, 0) << "a linked folder on the way is not read through";
        EXPECT_EQ(still.files[1].added, 0) << "the linked folder is not read";
        EXPECT_EQ(still.files[2].added, 1);
        EXPECT_EQ(still.files[3].added, 1);
        EXPECT_NE(still.diff.find("+inside\n"), std::string::npos);
        EXPECT_EQ(still.diff.find("OUTSIDE"), std::string::npos);
    }

    // `sub` and the link trade places again and again while scans run.
    std::atomic<int> swaps{0};
    std::thread swapper([&] {
        for (int i = 0; i < 4000; ++i) {
            ::renameat2(AT_FDCWD, (work / "sub").c_str(), AT_FDCWD, (work / "swap").c_str(), RENAME_EXCHANGE);
            swaps.store(i + 1);
        }
    });
    int scans = 0;
    while (swaps.load() < 4000) {
        const UntrackedScan raced = scan(roads[std::size_t(scans++) % roads.size()]);
        EXPECT_EQ(raced.diff.find("OUTSIDE"), std::string::npos) << "after " << scans << " scans";
        if (raced.diff.find("OUTSIDE") != std::string::npos)
            break;
    }
    swapper.join();
    fs::remove_all(root);
}
