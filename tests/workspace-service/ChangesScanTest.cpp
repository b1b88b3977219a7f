// The untracked files of a task's changes: read off the event loop, within a
// cap on what is listed, and never outside the worktree, however its folders
// are swapped for links meanwhile.
#include "tests/workspace-service/EventLoop.h"
#include "tests/workspace-service/ServiceFixture.h"
#include "workspace-service/UntrackedFiles.h"

#include <QProcess>
#include <QTimer>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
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
    std::string taskWithUntracked(std::size_t count, const fs::path &under = "node_modules",
                                  const std::string &ending = ".js")
    {
        const fs::path work = profile.parent_path() / "work";
        fs::create_directories(work / under);
        gitIn(work, {"init", "-q"});
        std::ofstream(work / "README.md") << "readme\n";
        gitIn(work, {"add", "-A"});
        gitIn(work, {"commit", "-q", "-m", "first"});
        for (std::size_t i = 0; i < count; ++i)
            std::ofstream(work / under / ("f" + std::to_string(10'000 + i) + ending)) << "x;\n";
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
    ASSERT_TRUE(waitUntil([&] { return scanning(); }, quillmere::test::kProcessAnswerMs));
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
    ASSERT_TRUE(waitUntil([&] { return scanning(); }, quillmere::test::kProcessAnswerMs));
    release();
    service.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(answered);
}

// Names so long that git's list of them is longer than the service reads:
// the names that fit are listed and counted, and the Changes still answer.
TEST_F(ChangesScanTest, AListOfUntrackedNamesPastItsCapIsCountedAsFarAsItIsRead)
{
    fs::path deep = "node_modules";
    for (int i = 0; i < 14; ++i)
        deep /= std::string(250, char('a' + i));
    const std::string ending(240, 'x');
    const std::size_t entry = deep.string().size() + 1 + 6 + ending.size() + 1; // with its NUL
    const std::size_t count = std::size_t(kMaxUntrackedListing) / entry + 600;
    const std::string taskId = taskWithUntracked(count, deep, ending);
    release();
    std::optional<WorkspaceService::Outcome> changes;
    auto pending = service->handle("native_task_changes", {{"task", taskId}});
    ASSERT_TRUE(pending.later);
    pending.later([&](WorkspaceService::Outcome done) { changes = std::move(done); });
    ASSERT_TRUE(waitUntil([&] { return changes.has_value(); }, 120'000));

    ASSERT_TRUE(changes->data) << pairwell::json::write(*changes->error);
    const Value &data = *changes->data;
    EXPECT_EQ(data["files"].size(), kMaxUntrackedListed);
    EXPECT_EQ(data["truncated"], true);
    const auto unlisted = data["unlisted"].get<std::int64_t>();
    EXPECT_GE(unlisted, std::int64_t(kMaxUntrackedListing / std::int64_t(entry) - kMaxUntrackedListed));
    EXPECT_LE(unlisted, std::int64_t(count - kMaxUntrackedListed));
}

namespace {

using namespace std::string_literals;

// A worktree beside a folder `outside` holding secrets: `linked` is a link
// to it, and `sub` (a folder with files of the same names) and `swap` (a
// second link to it) can trade places.
class Beneath
{
public:
    Beneath() : m_root(makeTempDir("beneath")), m_work(m_root / "work")
    {
        const fs::path outside = m_root / "outside";
        for (const fs::path &folder : {m_work / "sub" / "inner", outside / "inner"})
            fs::create_directories(folder);
        for (const char *name : {"secret.txt", "inner/secret.txt"}) {
            std::ofstream(outside / name) << "OUTSIDE\n";
            std::ofstream(m_work / "sub" / name) << "inside\n";
        }
        fs::create_directory_symlink(outside, m_work / "linked");
        fs::create_directory_symlink(outside, m_work / "swap");
    }
    ~Beneath() { fs::remove_all(m_root); }
    Beneath(const Beneath &) = delete;
    Beneath &operator=(const Beneath &) = delete;

    UntrackedScan scan(OpenRoad road) const
    {
        static const std::atomic<bool> never{false};
        return scanUntracked(m_work, kListing, DiffSpace{.room = 1 << 20, .cut = false}, never, road);
    }

    // The files inside are read, the linked folder is not read through.
    static bool readsInsideOnly(const UntrackedScan &scan)
    {
        return scan.files.size() == 4 && scan.files[0].added == 0 && scan.files[1].added == 0
               && scan.files[2].added == 1 && scan.files[3].added == 1
               && scan.diff.find("+inside\n") != std::string::npos && scan.diff.find("OUTSIDE") == std::string::npos;
    }

    // `sub` and the link trade places.
    void swap() const
    {
        ::renameat2(AT_FDCWD, (m_work / "sub").c_str(), AT_FDCWD, (m_work / "swap").c_str(), RENAME_EXCHANGE);
    }

    const fs::path &work() const { return m_work; }

private:
    static inline const std::string kListing =
        "linked/inner/secret.txt\0linked/secret.txt\0sub/inner/secret.txt\0sub/secret.txt\0"s;
    fs::path m_root, m_work;
};

const char *nameOf(OpenRoad road)
{
    return road == OpenRoad::beneath ? "openat2" : road == OpenRoad::componentWalk ? "component walk" : "automatic";
}

// The roads this kernel takes: the walk always, openat2 unless it is refused.
std::vector<OpenRoad> roadsHere(const fs::path &work)
{
    std::vector<OpenRoad> roads{OpenRoad::componentWalk};
    const OwnedFd top = openFolder(work);
    if (openBeneath(top.get(), "sub", O_PATH | O_DIRECTORY, OpenRoad::beneath) || (errno != ENOSYS && errno != EPERM))
        roads.push_back(OpenRoad::beneath);
    else
        std::cout << "openat2 is refused here: only the component walk was tried\n";
    return roads;
}

// Makes this thread's openat2 fail with `refusal`, as a sandbox does.
bool refuseOpenat2(int refusal)
{
#if defined(__x86_64__)
    constexpr std::uint32_t arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr std::uint32_t arch = AUDIT_ARCH_AARCH64;
#else
    return false;
#endif
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (std::uint32_t(refusal) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{.len = static_cast<unsigned short>(std::size(filter)), .filter = filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
           && ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

// In a process that refuses openat2 with `refusal`: 0 when the kernel's road
// is refused and the automatic one still reads inside only, twice (the
// second time without asking the kernel again).
int walkWhenRefused(int refusal)
{
    const Beneath tree;
    if (!refuseOpenat2(refusal))
        return 2;
    const OwnedFd top = openFolder(tree.work());
    if (openBeneath(top.get(), "sub", O_PATH | O_DIRECTORY, OpenRoad::beneath) || errno != refusal)
        return 3;
    for (int i = 0; i < 2; ++i)
        if (!Beneath::readsInsideOnly(tree.scan(OpenRoad::automatic)))
            return 4;
    return 0;
}

} // namespace

// A folder of the listing that is, or becomes, a link to a folder outside is
// never read through, on either road: a secret beside the worktree never
// reaches a section.
TEST(UntrackedScan, NothingOutsideTheWorktreeIsRead)
{
    const Beneath tree;
    const std::vector<OpenRoad> roads = roadsHere(tree.work());
    for (const OpenRoad road : roads) {
        SCOPED_TRACE(nameOf(road));
        const UntrackedScan still = tree.scan(road);
        EXPECT_TRUE(Beneath::readsInsideOnly(still)) << still.diff;
    }

    // `sub` and the link trade places without pause while each road scans,
    // until each has met `sub` both as the link and as the folder many times
    // (the deadline only keeps a fault from hanging the test).
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        while (!stop.load())
            tree.swap();
    });
    constexpr int kMeetings = 100;
    std::map<OpenRoad, std::pair<int, int>> met; // as the link, as the folder
    const auto metEnough = [&] {
        return std::all_of(roads.begin(), roads.end(), [&](OpenRoad road) {
            return met[road].first >= kMeetings && met[road].second >= kMeetings;
        });
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string leaked;
    while (leaked.empty() && !metEnough() && std::chrono::steady_clock::now() < deadline) {
        for (const OpenRoad road : roads) {
            const UntrackedScan raced = tree.scan(road);
            if (raced.diff.find("OUTSIDE") != std::string::npos)
                leaked = std::string(nameOf(road)) + ": " + raced.diff;
            ++(raced.files.at(3).added == 0 ? met[road].first : met[road].second);
        }
    }
    stop.store(true);
    swapper.join();
    ASSERT_EQ(leaked, "");
    for (const OpenRoad road : roads) {
        EXPECT_GE(met[road].first, kMeetings) << nameOf(road) << ": the swaps were met";
        EXPECT_GE(met[road].second, kMeetings) << nameOf(road);
    }
}

// A sandbox or kernel that refuses openat2 (ENOSYS, EPERM): the walk is
// taken, and still nothing outside is read. Each refusal in a process of its
// own, as the refusal is remembered for the process.
TEST(UntrackedScan, ARefusedOpenat2TakesTheWalk)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const int refusal : {ENOSYS, EPERM}) {
        SCOPED_TRACE(refusal);
        EXPECT_EXIT(std::_Exit(walkWhenRefused(refusal)), ::testing::ExitedWithCode(0), "");
    }
}
