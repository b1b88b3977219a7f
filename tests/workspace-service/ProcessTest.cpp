// The real quillmere-service on raw pipes: what no client would send, and the
// daily backup launch mode.
#include "pairwell/json/Json.h"
#include "service/records/Board.h"
#include "service/records/Responses.h"
#include "tests/workspace-service/ServiceFixture.h"
#include "tests/workspace-service/ServiceProcess.h"

#include <QProcess>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

using namespace quillmere::workspace::test;

namespace {

class ServiceProcessTest : public ::testing::Test
{
protected:
    void SetUp() override { m_root = makeTempDir("wsprocess"), profile = m_root / "Quillmere Native"; }
    void TearDown() override { std::filesystem::remove_all(m_root); }

    std::filesystem::path profile;

private:
    std::filesystem::path m_root;
};

std::string makeBoard(ServiceProcess &p, const std::string &name)
{
    return p.call("create_board", {{"name", name}, {"requestKey", "mac:" + name}})["data"]["board"]["id"];
}

Value newTask(const std::string &boardId, const std::string &title, const std::string &key)
{
    return {{"boardId", boardId}, {"title", title},       {"notes", ""},      {"status", "To do"},
            {"priority", "None"}, {"issueType", "Issue"}, {"requestKey", key}};
}

} // namespace

TEST_F(ServiceProcessTest, AnswersEveryRequestOnceAndEndsWithItsInput)
{
    ServiceProcess p(profile);
    const std::string b = makeBoard(p, "Home");
    p.sendRaw("not json\n\n[1,2]\n{\"name\":\"snapshot\"}\n");
    const Value created = p.call("create_task", newTask(b, "A", "mac:1"));
    EXPECT_EQ(created["data"]["task"]["title"], "A");
    EXPECT_EQ(p.events, std::vector<std::string>{"changed"}); // the board's, sent after its reply
    const Value unknown = p.call("run_agent_now");
    EXPECT_EQ(unknown["error"]["code"], "NOT_SUPPORTED");
    EXPECT_EQ(unknown["error"]["rejected"], true);
    const Value conflict =
        p.call("update_task", {{"id", created["data"]["task"]["id"]}, {"expectedRevision", 7}, {"title", "B"}});
    EXPECT_EQ(conflict["error"]["details"]["current"], created["data"]["task"]);
    // Every reply decodes as the record the app reads it into.
    EXPECT_EQ(pairwell::json::decodeAs<quillmere::ItemResponse>(created["data"]).task.title, "A");
    const Value snapshot = p.call("snapshot")["data"];
    EXPECT_EQ(pairwell::json::decodeAs<std::vector<quillmere::Board>>(snapshot["boards"]).at(0).name, "Home");
    EXPECT_EQ(pairwell::json::decodeAs<std::vector<quillmere::WorkItem>>(snapshot["tasks"]).at(0).taskKey, "HOM-001");
    EXPECT_EQ(p.closeAndWait(), 0);

    struct stat st
    {
    };
    ASSERT_EQ(::stat(profile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((profile / "quillmere.sqlite").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ServiceProcessTest, DailyBackupRunWritesOneCompleteFile)
{
    const auto run = [&] {
        QProcess backup;
        backup.start(
            QStringLiteral(QUILLMERE_SERVICE_EXE),
            {QStringLiteral(QUILLMERE_SERVICE_SHARE "/backup-once.json"), QString::fromStdString(profile.string())});
        EXPECT_TRUE(backup.waitForFinished(20000));
        return backup.exitCode();
    };
    // Nothing to back up: success, and no folder is made.
    EXPECT_EQ(run(), 0);
    EXPECT_FALSE(std::filesystem::exists(profile));
    {
        ServiceProcess p(profile);
        p.call("create_task", newTask(makeBoard(p, "Home"), "Saved", "mac:k"));
        EXPECT_EQ(p.closeAndWait(), 0);
    }
    EXPECT_EQ(run(), 0);
    std::vector<std::filesystem::path> files;
    for (const auto &entry : std::filesystem::directory_iterator(profile / "Daily Backups"))
        files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    std::ifstream in(files[0]);
    std::stringstream text;
    text << in.rdbuf();
    const Value doc = pairwell::json::parse(text.str());
    EXPECT_EQ(doc["tables"]["tasks"][0]["title"], "Saved");

    ServiceProcess p(profile);
    const Value status = p.call("native_daily_status")["data"];
    EXPECT_EQ(status["usesDefaultFolder"], true);
    EXPECT_TRUE(status.contains("lastBackupAt"));
    EXPECT_EQ(status["lastError"], "");
}
