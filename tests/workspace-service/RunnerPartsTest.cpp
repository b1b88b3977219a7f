// The runner's small parts on their own: grants, the capped log, folder locks,
// the conversation writer.
#include "tests/support/TaskDatabase.h"
#include "tests/workspace-service/ServiceFixture.h"
#include "workspace-service/Agents.h"
#include "workspace-service/ChangesReader.h"
#include "workspace-service/GrantStore.h"
#include "workspace-service/Schema.h"
#include "workspace-service/WalCheckpointer.h"
#include "workspace-service/runner/AgentLog.h"
#include "workspace-service/runner/ConversationWriter.h"
#include "workspace-service/runner/FolderLocks.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>

using namespace quillmere::workspace;
using quillmere::workspace::test::makeTempDir;
using quillmere::workspace::test::oneTaskDatabase;

TEST(GrantStore, EachKindSeesWhatItWasGivenAndAResetSparesRunningAgents)
{
    GrantStore grants;
    grants.setDirectKey(GrantStore::newToken());
    const std::string direct = grants.directKey();
    const std::string run = grants.mintRunGrant("r1", "t1");
    const auto now = GrantStore::Clock::now();
    const std::string task = grants.openTaskGrant("t2", now + std::chrono::hours(1));
    const std::string expired = grants.openTaskGrant("t3", now - std::chrono::seconds(1));

    EXPECT_EQ(grants.authorize(direct)->kind, Grant::Kind::direct);
    EXPECT_EQ(grants.authorize(run), (Grant{.kind = Grant::Kind::run, .runId = "r1", .taskId = "t1"}));
    EXPECT_EQ(grants.authorize(task), (Grant{.kind = Grant::Kind::task, .runId = std::nullopt, .taskId = "t2"}));
    for (const std::string &refused : {expired, std::string(), std::string(64, '0'), direct.substr(1)})
        EXPECT_FALSE(grants.authorize(refused)) << refused;

    grants.resetDirectKey();
    EXPECT_FALSE(grants.authorize(direct));
    EXPECT_FALSE(grants.authorize(task));
    EXPECT_TRUE(grants.authorize(grants.directKey()));
    EXPECT_TRUE(grants.authorize(run)); // a working agent keeps its workspace
    grants.revokeRunGrant("r1");
    EXPECT_FALSE(grants.authorize(run));
}

TEST(AgentLog, StaysUnderItsCapKeepingTheNewestLines)
{
    const auto dir = makeTempDir("agentlog");
    const auto path = dir / "agent.log";
    {
        AgentLog log(path, 1000);
        for (int i = 0; i < 200; ++i)
            log.append("line " + std::to_string(i) + "\n");
    }
    struct stat st
    {
    };
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_LE(st.st_size, 1000);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_TRUE(text.str().starts_with("line ")) << "starts on a whole line";
    EXPECT_TRUE(text.str().ends_with("line 199\n"));

    // A chunk of most of the cap still fits: less of the old part is kept.
    const std::string chunk(700, 'x');
    {
        AgentLog log(path, 1000);
        log.append(chunk);
    }
    EXPECT_LE(std::filesystem::file_size(path), 1000u);
    std::ifstream again(path);
    std::stringstream after;
    after << again.rdbuf();
    EXPECT_TRUE(after.str().ends_with(chunk));
    std::filesystem::remove_all(dir);
}

TEST(FolderLocks, OneRunPerFolderHoweverItIsSpelt)
{
    const auto dir = makeTempDir("locks");
    std::filesystem::create_directories(dir / "project");
    std::filesystem::create_directory_symlink(dir / "project", dir / "link");
    FolderLocks locks;
    EXPECT_TRUE(locks.tryTake((dir / "project").string(), "a"));
    EXPECT_TRUE(locks.tryTake((dir / "project").string(), "a"));
    for (const auto &spelling : {dir / "link", dir / "project" / "", dir / "x" / ".." / "project"})
        EXPECT_FALSE(locks.tryTake(spelling.string(), "b")) << spelling;
    EXPECT_TRUE(locks.tryTake((dir / "other").string(), "b"));
    locks.release("a");
    EXPECT_TRUE(locks.tryTake((dir / "link").string(), "c"));
    std::filesystem::remove_all(dir);
}

namespace {

// The writer's slices are stored on its thread; each tells the loop when.
void waitUntilWritten(ConversationWriter &writer)
{
    QElapsedTimer waited;
    waited.start();
    while (writer.pending() && waited.elapsed() < 10'000) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// How many of the writer's events are stored.
std::int64_t storedEvents(Database &db)
{
    auto &count = db.query("SELECT count(*) FROM conversation_events");
    count.bind();
    count.step();
    const auto n = count.integer(0);
    count.run();
    return n;
}

// An output event of task "t".
EventWrite output(std::string id, std::string text = "", std::string createdAt = "T", std::string title = "")
{
    return {.id = std::move(id),
            .taskId = "t",
            .runId = std::nullopt,
            .kind = "output",
            .title = std::move(title),
            .text = std::move(text),
            .createdAt = std::move(createdAt)};
}

// Queues events e`from` to e`to` of task "t", empty.
void putEvents(ConversationWriter &writer, int from, int to)
{
    for (int i = from; i <= to; ++i)
        writer.put(output("e" + std::to_string(i)));
}

} // namespace

TEST(ConversationWriter, UpdatesOfOneEventBecomeOneRowThatKeepsItsFirstTime)
{
    const auto dir = makeTempDir("writer");
    Database db = oneTaskDatabase(dir);
    std::vector<std::set<std::string>> written;
    ConversationWriter writer(db, [&](const std::set<std::string> &tasks) { written.push_back(tasks); });
    writer.put(output("a", "1", "T1", "ls"));
    writer.put(output("b", "x", "T2", "ls"));
    writer.put(output("a", "12", "T3", "ls"));
    writer.put(output("a", "123", "T4", "ls"));
    EXPECT_EQ(writer.pending(), 2u);
    // What waits is weighed by its texts, a replaced text by the newest.
    EXPECT_EQ(writer.pendingBytes(), std::string("a" "ls" "123" "b" "ls" "x").size());
    writer.flushAll();
    EXPECT_EQ(writer.pending(), 0u);
    EXPECT_EQ(writer.pendingBytes(), 0u);
    ASSERT_EQ(written.size(), 1u);
    const auto page = conversationPage(
        db, {.taskId = "t", .after = 0, .before = std::nullopt, .childRun = std::nullopt, .limit = 10});
    ASSERT_EQ(page.events.size(), 2u);
    EXPECT_EQ(page.events[0].id, "a"); // first seen, first written
    EXPECT_EQ(page.events[0].text, "123");
    EXPECT_EQ(page.events[0].createdAt, "T1");
    EXPECT_LT(page.events[0].seq, page.events[1].seq);
    // Its commits skip the disk flush; the connection's other writes must not.
    auto &sync = db.query("PRAGMA synchronous");
    ASSERT_TRUE(sync.step());
    EXPECT_EQ(sync.integer(0), 2); // FULL
    std::filesystem::remove_all(dir);
}

// A run closes once its conversation is stored, but a backlog is written a
// slice per turn of the event loop, and what arrives later does not hold the
// close back.
TEST(ConversationWriter, AWaiterIsAnsweredBySliceOnceWhatWasQueuedBeforeItIsStored)
{
    const auto dir = makeTempDir("writer-wait");
    Database db = oneTaskDatabase(dir);
    std::vector<std::size_t> batches;
    ConversationWriter writer(
        db, [&](const std::set<std::string> &) { batches.push_back(0); }, std::chrono::hours(1), 2);
    QObject owner;
    bool idleAnswered = false;
    writer.whenWritten(&owner, [&] { idleAnswered = true; });
    EXPECT_TRUE(idleAnswered);

    putEvents(writer, 1, 5);
    std::optional<std::size_t> storedWhenAnswered, pendingWhenAnswered;
    writer.whenWritten(&owner, [&] {
        storedWhenAnswered = batches.size();
        pendingWhenAnswered = writer.pending();
    });
    auto gone = std::make_unique<QObject>();
    bool goneAnswered = false;
    writer.whenWritten(gone.get(), [&] { goneAnswered = true; });
    gone.reset();
    putEvents(writer, 6, 8);
    EXPECT_FALSE(storedWhenAnswered);
    // The slices are stored on the writer's thread; each tells the loop when.
    waitUntilWritten(writer);
    EXPECT_EQ(storedWhenAnswered, 3u); // slices of two: e1–e2, e3–e4, e5–e6
    EXPECT_EQ(pendingWhenAnswered, 2u);
    EXPECT_FALSE(goneAnswered);

    // Turns at once do not cost the writer its interval: the next event waits.
    putEvents(writer, 9, 9);
    for (int turn = 0; turn < 3; ++turn)
        QCoreApplication::processEvents();
    EXPECT_EQ(writer.pending(), 1u);
    std::filesystem::remove_all(dir);
}

// A flood is written slice after slice on the writer's thread while more
// arrives. Nothing is lost or reordered, whether the loop takes the slices in
// turn or the service quits (flushAll) while one is being written; an event
// updated after its slice went out is written again as the newest.
TEST(ConversationWriter, AFloodIsStoredInOrderWhileTheThreadWritesAndAtShutdown)
{
    constexpr int kEvents = 300;
    for (const bool quitMidway : {false, true}) {
        SCOPED_TRACE(quitMidway ? "flushAll while a slice is written" : "the loop takes every slice");
        const auto dir = makeTempDir("writer-flood");
        Database db = oneTaskDatabase(dir);
        std::set<std::string> writtenTasks;
        ConversationWriter writer(
            db, [&](const std::set<std::string> &tasks) { writtenTasks.insert(tasks.begin(), tasks.end()); },
            std::chrono::milliseconds(0), 64);
        const auto put = [&](int i, const std::string &text) {
            writer.put(output("e" + std::to_string(i), text, "T" + std::to_string(i)));
        };
        const auto stored = [&] { return storedEvents(db); };
        for (int i = 1; i <= kEvents; ++i)
            put(i, "old");
        QObject owner;
        bool answered = false;
        writer.whenWritten(&owner, [&] { answered = true; });
        QElapsedTimer waited;
        waited.start();
        while (stored() == 0 && waited.elapsed() < 10'000) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_GT(stored(), 0);
        QCoreApplication::processEvents(); // the next slice goes to the thread
        put(1, "new");                     // stored already: written again, last
        put(kEvents, "new");               // most likely still queued: updated in its place
        if (quitMidway)
            writer.flushAll();
        else
            waitUntilWritten(writer);
        EXPECT_EQ(writer.pending(), 0u);
        EXPECT_TRUE(answered);
        EXPECT_EQ(writtenTasks, std::set<std::string>{"t"});

        auto &q = db.query("SELECT id, text, created_at FROM conversation_events WHERE task_id = 't' ORDER BY seq");
        q.bind();
        std::vector<std::string> ids;
        while (q.step()) {
            ids.push_back(q.text(0));
            const bool updated = ids.back() == "e1" || ids.back() == "e" + std::to_string(kEvents);
            EXPECT_EQ(q.text(1), updated ? "new" : "old") << ids.back();
            EXPECT_EQ(q.text(2), "T" + ids.back().substr(1)) << ids.back();
        }
        // The last event is updated in its place if it was still queued,
        // or written again as the newest if its slice had gone out already
        // (the thread may hold two slices while the loop is busy).
        const std::string last = "e" + std::to_string(kEvents);
        const bool lastInPlace = ids.size() >= 2 && ids[ids.size() - 2] == last;
        std::vector<std::string> expected;
        for (int i = 2; i < kEvents; ++i)
            expected.push_back("e" + std::to_string(i));
        if (lastInPlace) {
            expected.push_back(last);
            expected.push_back("e1");
        } else {
            expected.push_back("e1");
            expected.push_back(last);
        }
        EXPECT_EQ(ids, expected);
        std::filesystem::remove_all(dir);
    }
}

// While the thread writes a slice, the next full one waits with it, so the
// thread goes on while the loop is busy with a request; a partial slice waits
// for the loop's turn, so commits are as large as what gathered.
//
// Whether a slice went to the thread without the loop shows when the writer
// is ended with the loop still held: its thread ends only once it has
// written every slice it was handed. Each case runs twice: ended there, and
// let go on to the loop's turn.
TEST(ConversationWriter, AFullSliceWaitsWithTheThreadAndAPartialOneForTheLoop)
{
    for (const bool endedThere : {true, false}) {
        SCOPED_TRACE(endedThere ? "ended there" : "let go on");
        const auto dir = makeTempDir("writer-next");
        Database db = oneTaskDatabase(dir);
        std::vector<std::size_t> written;
        auto writer = std::make_unique<ConversationWriter>(
            db, [&](const std::set<std::string> &tasks) { written.push_back(tasks.size()); },
            std::chrono::milliseconds(0), 4);
        putEvents(*writer, 1, 10);
        const auto stored = [&] { return storedEvents(db); };
        // One turn of the loop hands out the first slice; it turns no more, so
        // the second full slice is stored without it. (Turning it until the
        // first commit showed could hand out the partial slice as well.)
        QCoreApplication::processEvents();
        QElapsedTimer waited;
        waited.start();
        while (stored() < 8 && waited.elapsed() < 10'000)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(stored(), 8);
        if (endedThere) {
            writer.reset();
            EXPECT_EQ(stored(), 8) << "the partial slice waited for the loop";
        } else {
            waitUntilWritten(*writer);
            EXPECT_EQ(stored(), 10);
            EXPECT_EQ(written.size(), 3u);
        }
        std::filesystem::remove_all(dir);
    }
}

// A slice that fills while the thread writes goes to it from `put` itself,
// with no turn of the loop; a third one waits, full or not, until the loop
// has heard that one of the two is stored.
// (Ended with the loop held, as above, to see what went without it.)
TEST(ConversationWriter, ASliceThatFillsWhileTheThreadWritesJoinsItWithoutTheLoop)
{
    for (const bool endedThere : {true, false}) {
        SCOPED_TRACE(endedThere ? "ended there" : "let go on");
        const auto dir = makeTempDir("writer-put");
        Database db = oneTaskDatabase(dir);
        auto writer =
            std::make_unique<ConversationWriter>(db, ConversationWriter::Written{}, std::chrono::milliseconds(0), 4);
        const auto stored = [&] { return storedEvents(db); };
        putEvents(*writer, 1, 4);
        QCoreApplication::processEvents(); // the first slice goes to the thread
        putEvents(*writer, 5, 8);
        QElapsedTimer waited;
        waited.start();
        while (stored() < 8 && waited.elapsed() < 10'000)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(stored(), 8);
        putEvents(*writer, 9, 12);
        if (endedThere) {
            writer.reset();
            EXPECT_EQ(stored(), 8) << "the third slice waited for the loop";
            std::filesystem::remove_all(dir);
            continue;
        }
        waitUntilWritten(*writer);
        auto &q = db.query("SELECT id FROM conversation_events ORDER BY seq");
        q.bind();
        std::vector<std::string> ids;
        while (q.step())
            ids.push_back(q.text(0));
        std::vector<std::string> expected;
        for (int i = 1; i <= 12; ++i)
            expected.push_back("e" + std::to_string(i));
        EXPECT_EQ(ids, expected);
        std::filesystem::remove_all(dir);
    }
}

// The loop's commits never copy the log back themselves; the checkpointer
// does it beside them, and the log still starts over again and again under a
// stream of commits instead of growing with everything ever written. How
// large it grows between two restarts depends on the machine (a checkpoint's
// disk flush on a busy disk holds the next back), so only the restarts are
// counted, from the log's header.
TEST(WalCheckpointer, KeepsTheLogSmallWhileCommitsGoOn)
{
    const auto dir = makeTempDir("checkpoint");
    const auto path = dir / "w.sqlite";
    Database db = Database::open(path);
    db.exec("CREATE TABLE rows (id INTEGER PRIMARY KEY, text TEXT)");
    db.exec("PRAGMA synchronous=NORMAL"); // thousands of commits, no need for a disk flush each
    constexpr int kPages = 64;
    // The log's header counts the times it started over (bytes 12 to 15).
    const auto restartsSoFar = [log = dir / "w.sqlite-wal"] {
        unsigned char header[16] = {};
        std::ifstream(log, std::ios::binary).read(reinterpret_cast<char *>(header), sizeof header);
        return std::uint32_t(header[12]) << 24 | std::uint32_t(header[13]) << 16 | std::uint32_t(header[14]) << 8
               | std::uint32_t(header[15]);
    };
    int restarts = 0;
    {
        WalCheckpointer checkpointer(db, path, kPages);
        const std::string text(2000, 'x'); // about half a page a row
        std::uint32_t last = 0;
        for (int i = 0; i < 8000; ++i) {
            Transaction tx(db);
            db.query("INSERT INTO rows (text) VALUES (?1)").bind(text).run();
            tx.commit();
            const std::uint32_t now = restartsSoFar();
            restarts += i > 0 && now != last;
            last = now;
        }
        // Its first checkpoint may still be flushing to a busy disk.
        QElapsedTimer waited;
        waited.start();
        while (checkpointer.completed() == 0 && waited.elapsed() < 30'000)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_GT(checkpointer.completed(), 0);
    }
    // Without checkpoints the log would never start over: every commit, some
    // 66 MB here, would stay in it.
    EXPECT_GE(restarts, 2);
    Database reader = Database::open(path);
    auto &count = reader.query("SELECT count(*) FROM rows");
    ASSERT_TRUE(count.step());
    EXPECT_EQ(count.integer(0), 8000);
    std::filesystem::remove_all(dir);
}

// "gemini" can be another tool that speaks the same protocol, named by the
// user; the other agents keep their own names, and no shell reads the words.
TEST(AgentCommand, GeminiCanBeAnotherToolOfTheSameProtocol)
{
    const auto dir = makeTempDir("agentcommand");
    for (const char *name : {"gemini", "my-acp", "claude"}) {
        std::ofstream(dir / name) << "#!/bin/sh\n";
        std::filesystem::permissions(dir / name, std::filesystem::perms::owner_all);
    }
    ServiceState state;
    state.toolFolders = {dir};
    const std::string absolute = (dir / "my-acp").string();
    struct Case
    {
        const char *executable;
        const char *arguments;
        std::optional<std::filesystem::path> command;
        std::optional<std::vector<std::string>> words;
    };
    const std::vector<Case> cases{
        {nullptr, nullptr, dir / "gemini", std::nullopt},
        {"my-acp", " --acp  --yolo\t$HOME ", dir / "my-acp", std::vector<std::string>{"--acp", "--yolo", "$HOME"}},
        {absolute.c_str(), "", dir / "my-acp", std::nullopt},
        {"sub/my-acp", nullptr, std::nullopt, std::nullopt},
        {"missing", nullptr, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.executable ? c.executable : "(unset)");
        c.executable ? ::setenv("QUILLMERE_GEMINI_EXECUTABLE", c.executable, 1)
                     : ::unsetenv("QUILLMERE_GEMINI_EXECUTABLE");
        c.arguments ? ::setenv("QUILLMERE_GEMINI_ARGUMENTS", c.arguments, 1)
                    : ::unsetenv("QUILLMERE_GEMINI_ARGUMENTS");
        EXPECT_EQ(agentCommand(state, quillmere::Agent::gemini), c.command);
        EXPECT_EQ(agentArguments(quillmere::Agent::gemini), c.words);
        EXPECT_EQ(agentCommand(state, quillmere::Agent::claude), dir / "claude");
        EXPECT_EQ(agentArguments(quillmere::Agent::claude), std::nullopt);
    }
    ::unsetenv("QUILLMERE_GEMINI_EXECUTABLE");
    ::unsetenv("QUILLMERE_GEMINI_ARGUMENTS");
    std::filesystem::remove_all(dir);
}

// A burst of requests for one task while its changes are computed costs one
// more computation, shared by every request that came meanwhile.
TEST(SharedComputations, RequestsDuringAComputationShareTheNextOne)
{
    std::vector<std::function<void(int)>> running;
    int started = 0;
    SharedComputations<int> changes([&](const std::string &, std::function<void(int)> done) {
        ++started;
        running.push_back(std::move(done));
    });
    std::vector<int> got;
    const auto deliver = [&](const int &result) { got.push_back(result); };
    changes.request("t1", deliver);
    for (int i = 0; i < 50; ++i)
        changes.request("t1", deliver);
    changes.request("t2", deliver);
    EXPECT_EQ(started, 2); // t1 and t2, each once
    running[0](1);         // t1's first ends: the fifty share a second
    EXPECT_EQ(started, 3);
    EXPECT_EQ(got, std::vector<int>{1});
    running[2](2);
    EXPECT_EQ(got.size(), 51u);
    EXPECT_EQ(std::count(got.begin(), got.end(), 2), 50);
    EXPECT_FALSE(changes.running("t1"));
    EXPECT_TRUE(changes.running("t2"));
}
