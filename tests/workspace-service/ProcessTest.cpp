// The real quillmere-service on raw pipes: what no client would send, and the
// daily backup launch mode.
#include "pairwell/json/Json.h"
#include "service/records/Board.h"
#include "service/records/Responses.h"
#include "tests/support/Deadlines.h"
#include "tests/workspace-service/ServiceFixture.h"
#include "tests/workspace-service/ServiceProcess.h"

#include <QProcess>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

using namespace quillmere::workspace::test;

namespace {

std::string makeBoard(ServiceProcess &p, const std::string &name)
{
    return p.call("create_board", {{"name", name}, {"requestKey", "mac:" + name}})["data"]["board"]["id"];
}

} // namespace

TEST_F(ServiceProcessTest, AnswersEveryRequestOnceAndEndsWithItsInput)
{
    ServiceProcess p(profile);
    const std::string b = makeBoard(p, "Home");
    p.sendRaw("\n"); // an empty line carries nothing to answer
    const Value created = p.call("create_task", newTask(b, "A", "mac:1"));
    EXPECT_EQ(created["data"]["task"]["title"], "A");
    // The board's and the task's, each sent before its reply.
    EXPECT_EQ(p.events, (std::vector<std::string>{"changed", "changed"}));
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

// Every line is answered: with its request's id where the service can tell
// one, else with one "request-failed" event, so no caller waits for ever.
TEST_F(ServiceProcessTest, AnswersEveryLineByItsIdOrWithAnEvent)
{
    ServiceProcess p(profile);
    const std::string nul(1, '\0');
    const std::string deep = std::string(200'000, '[') + std::string(200'000, ']');
    const struct
    {
        std::string line;
        const char *id; // null: the line cannot be tied to a request
        const char *says;
    } cases[] = {
        {R"({"id":"a","input":{}})", "a", "“name”"},
        {R"({"id":"b","name":7,"input":{}})", "b", "“name”"},
        {R"({"id":"c","name":"snapshot","input":[]})", "c", "JSON object"},
        {R"({"id":"d","name":"snapshot","input":"x"})", "d", "JSON object"},
        {"not json", nullptr, "isn’t valid JSON"},
        {"[1,2]", nullptr, "“id”"},
        {R"({"name":"snapshot"})", nullptr, "“id”"},
        {R"({"id":7,"name":"snapshot"})", nullptr, "“id”"},
        {R"({"id":null,"name":"snapshot"})", nullptr, "“id”"},
        {R"({"id":["e"],"name":"snapshot"})", nullptr, "“id”"},
        {R"({"id":"f","name":"snapshot","input":{"x":1e400}})", nullptr, "isn’t valid JSON"},
        {R"({"id":"g","name":"snapshot","input":{"x":"\ud800"}})", nullptr, "isn’t valid JSON"},
        {"{\"id\":\"h\",\"name\":\"snapshot\",\"input\":{\"x\":\"\xED\xA0\x80\"}}", nullptr, "UTF-8"},
        {"{\"id\":\"i\",\"name\":\"snapshot\",\"input\":{\"x\":\"\xFF\"}}", nullptr, "UTF-8"},
        {"{\"id\":\"j\",\"name\":\"snapshot\",\"input\":{\"x\":\"a" + nul + "b\"}}", nullptr, "isn’t valid JSON"},
        {"{\"id\":\"k\",\"name\":\"snapshot\",\"input\":{\"x\":" + deep + "}}", nullptr, "64 levels"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line.substr(0, 80));
        p.sendRaw(c.line + "\n");
        const Value answer = p.readLine();
        if (c.id)
            EXPECT_EQ(answer["id"], c.id);
        else
            EXPECT_EQ(answer["event"], "request-failed");
        EXPECT_EQ(answer["error"]["code"], "INVALID_ARGUMENT");
        EXPECT_EQ(answer["error"]["rejected"], true);
        EXPECT_NE(answer["error"]["message"].get<std::string>().find(c.says), std::string::npos) << answer.dump();
    }
    // An escaped NUL is text like any other, stored and sent back escaped.
    const Value board = p.call("create_board", {{"name", "a" + nul + "b"}, {"requestKey", "mac:nul"}});
    EXPECT_EQ(board["data"]["board"]["name"], "a" + nul + "b");
    EXPECT_EQ(p.closeAndWait(), 0);
}

// The agents' connection file and the stored port belong to the service
// that runs; a second one on the same profile must not take them over.
TEST_F(ServiceProcessTest, ASecondServiceOnTheProfileRefusesToStart)
{
    const auto slurp = [](const std::filesystem::path &path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    auto first = std::make_unique<ServiceProcess>(profile);
    ASSERT_EQ(first->call("set_connection", {{"enabled", true}})["data"]["running"], true);
    const Value status = first->call("connection_status")["data"];
    const std::string file = slurp(profile / "mcp" / "connection.json");

    QProcess second;
    second.start(QStringLiteral(QUILLMERE_SERVICE_EXE),
                 {QStringLiteral(QUILLMERE_SERVICE_SHARE "/service.json"), QString::fromStdString(profile.string()),
                  QStringLiteral("/usr/bin/quillmere"), QStringLiteral("1.0.0"), QStringLiteral("hidden")});
    ASSERT_TRUE(second.waitForFinished(quillmere::test::kProcessAnswerMs));
    EXPECT_EQ(second.exitCode(), 1);
    const Value failed = pairwell::json::parse(second.readAllStandardOutput().trimmed().toStdString());
    EXPECT_EQ(failed["event"], "failed");
    EXPECT_EQ(failed["error"]["message"], "Another Quillmere workspace service is already using this profile.");
    // Its log still names the program that wrote it: the app passes it on unchanged.
    EXPECT_TRUE(second.readAllStandardError().startsWith(
        "quillmere.workspace-service.process: another workspace service is already running"));

    EXPECT_EQ(slurp(profile / "mcp" / "connection.json"), file);
    EXPECT_EQ(first->call("connection_status")["data"], status);
    EXPECT_EQ(first->closeAndWait(), 0);
    first.reset();
    // The lock ends with the service that held it.
    ServiceProcess third(profile);
    EXPECT_EQ(third.closeAndWait(), 0);
}

TEST_F(ServiceProcessTest, DailyBackupRunWritesOneCompleteFile)
{
    const auto run = [&] {
        QProcess backup;
        backup.start(
            QStringLiteral(QUILLMERE_SERVICE_EXE),
            {QStringLiteral(QUILLMERE_SERVICE_SHARE "/backup-once.json"), QString::fromStdString(profile.string())});
        EXPECT_TRUE(backup.waitForFinished(quillmere::test::kProcessAnswerMs));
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
    // Daily backups are off: nothing is written, and that is no failure.
    EXPECT_EQ(run(), 0);
    EXPECT_FALSE(std::filesystem::exists(profile / "Daily Backups"));
    {
        ServiceProcess p(profile);
        p.call("native_daily_configure", Value{{"enabled", true}});
        EXPECT_EQ(p.closeAndWait(), 0);
    }
    // The running service may already have made today's backup; the run
    // then finds it and writes no second one.
    EXPECT_EQ(run(), 0);
    std::vector<std::filesystem::path> files;
    for (const auto &entry : std::filesystem::directory_iterator(profile / "Daily Backups"))
        files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    struct stat st
    {
    };
    ASSERT_EQ(::stat((profile / "Daily Backups").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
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
