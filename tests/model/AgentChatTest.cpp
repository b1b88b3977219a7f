// The agent chat's history and requests over the fake service.
#include "model/AgentChat.h"
#include "tests/model/ModelHarness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using namespace test;
using ChatKind = AgentChat::Entry::Kind;

json::Value chatReply(const std::string &text)
{
    return data({{"text", text}, {"agent", "codex"}});
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(AgentChatModel, SendsTheLastSixteenTurnsWithTheDefaultAgentAndTheProjectShown)
{
    ModelHarness h;
    h.handlers["get_agent_settings"] = [](const json::Value &) {
        return data({{"defaultAgent", "codex"}, {"workingFolder", ""}, {"permissionMode", "manual"}});
    };
    int n = 0;
    h.handlers["native_agent_chat"] = [&](const json::Value &) { return chatReply("reply " + std::to_string(n++)); };
    h.start();
    h.runRefresh();
    AgentChat &chat = h.model().agentChat();
    for (int i = 0; i < 9; ++i) {
        chat.send("question " + std::to_string(i));
        ASSERT_TRUE(waitUntil([&] { return !chat.busy(); }));
        h.event({{"event", "agent-chat-activity"}, {"name", "create_task"}, {"title", "T" + std::to_string(i)}});
    }
    ASSERT_TRUE(waitUntil([&] { return chat.activity().size() == 9; }));
    EXPECT_EQ(chat.entries().size(), 27u);
    EXPECT_EQ(chat.entries()[1].kind, ChatKind::assistant);
    EXPECT_EQ(chat.entries()[1].text, "reply 0");
    EXPECT_EQ(chat.entries()[2].text, "Added task · T0");

    h.window().setPage(WorkspacePage::board("A"));
    ASSERT_NE(h.model().board(), nullptr);
    chat.send("last");
    ASSERT_TRUE(waitUntil([&] { return !chat.busy(); }));
    const json::Value input = h.lastRequest("native_agent_chat")["input"];
    EXPECT_EQ(input["message"], "last");
    EXPECT_EQ(input["agent"], "codex");
    EXPECT_EQ(input.value("projectId", json::Value()), "A");
    EXPECT_TRUE(input["requestKey"].is_string());
    // 18 turns were said: the first two stay behind, activity never goes.
    ASSERT_EQ(input["history"].size(), 16u);
    EXPECT_EQ(input["history"][0], (json::Value{{"role", "user"}, {"text", "question 1"}}));
    EXPECT_EQ(input["history"][15], (json::Value{{"role", "assistant"}, {"text", "reply 8"}}));
    EXPECT_FALSE(h.requests("native_agent_chat")[0]["input"].contains("projectId"));

    // Nothing goes out for blank text.
    const std::size_t sent = h.requests("native_agent_chat").size();
    chat.send(" \n ");
    EXPECT_EQ(h.requests("native_agent_chat").size(), sent);

    // The file holds what was shown, for this user only, and a new chat reads it back.
    const QFileInfo file(chat.historyPath());
    EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0);
    AgentChat again(QFileInfo(chat.historyPath()).absolutePath());
    EXPECT_EQ(again.entries(), chat.entries());
}

TEST(AgentChatModel, StopEndsTheRequestAndAFailureIsSaid)
{
    ModelHarness h;
    h.handlers["get_agent_settings"] = [](const json::Value &) { return data(nullptr); };
    h.handlers["native_cancel_agent_chat"] = [](const json::Value &) { return data(json::Value::object()); };
    h.start();
    AgentChat &chat = h.model().agentChat();
    QStringList busy;
    QObject::connect(&chat, &AgentChat::busyChanged, [&](bool b) { busy << (b ? "busy" : "idle"); });

    chat.send("Take your time");
    ASSERT_TRUE(waitUntil([&] { return h.unanswered("native_agent_chat") == 1; }));
    EXPECT_TRUE(chat.busy());
    const json::Value request = h.lastRequest("native_agent_chat")["input"];
    EXPECT_EQ(request["agent"], "claude-code") << "no settings: the default agent";
    chat.cancel();
    EXPECT_FALSE(chat.busy());
    ASSERT_TRUE(waitUntil([&] { return !h.requests("native_cancel_agent_chat").empty(); }));
    EXPECT_EQ(h.lastRequest("native_cancel_agent_chat")["input"]["requestKey"], request["requestKey"]);
    // The stopped request's late answer adds nothing.
    h.reply("native_agent_chat", failure("SERVICE_ERROR", "The chat request was stopped."));
    h.settle();
    EXPECT_EQ(chat.entries().size(), 1u);

    chat.send("Again");
    ASSERT_TRUE(waitUntil([&] { return h.unanswered("native_agent_chat") == 1; }));
    h.reply("native_agent_chat", failure("MCP_DISABLED", "Connect MCP in Settings on your computer to use agents."));
    ASSERT_TRUE(waitUntil([&] { return !chat.busy(); }));
    EXPECT_EQ(chat.entries().back().kind, ChatKind::failure);
    EXPECT_EQ(chat.entries().back().text, "Connect MCP in Settings on your computer to use agents.");
    EXPECT_EQ(busy, (QStringList{"busy", "idle", "busy", "idle"}));

    chat.clear();
    EXPECT_TRUE(chat.entries().empty());
    EXPECT_TRUE(AgentChat(QFileInfo(chat.historyPath()).absolutePath()).entries().empty());
}

TEST(AgentChatModel, AnUnreadableHistoryIsKeptAsideAndOnlyTheNewestEntriesStay)
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("agent-chat-history.json"));
    const QByteArray broken[] = {"{not json", R"({"entries":[{"kind":"oracle","text":"x","time":"2026-01-01T00:00:00Z"}]})",
                                 R"({"entries":[{"kind":"user","text":7,"time":"2026-01-01T00:00:00Z"}]})", "[]"};
    for (const QByteArray &bytes : broken) {
        SCOPED_TRACE(bytes.toStdString());
        QFile::remove(path + QStringLiteral(".bad"));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        AgentChat chat(dir.path());
        EXPECT_TRUE(chat.entries().empty());
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_EQ(readAll(path + QStringLiteral(".bad")), bytes);
        chat.record("move_task", std::nullopt);
        EXPECT_EQ(readAll(path + QStringLiteral(".bad")), bytes) << "never overwritten";
        QFile::remove(path);
    }

    json::Value entries = json::Value::array();
    for (int i = 0; i < 230; ++i)
        entries.push_back({{"kind", i % 2 ? "assistant" : "user"}, {"text", std::to_string(i)},
                           {"time", "2026-01-01T00:00:00.000Z"}});
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(json::write(json::Value{{"entries", entries}})));
    }
    AgentChat chat(dir.path());
    ASSERT_EQ(chat.entries().size(), 200u);
    EXPECT_EQ(chat.entries().front().text, "30");
    chat.record("create_board", "Home");
    EXPECT_EQ(AgentChat(dir.path()).entries().back().text, "Created project · Home");
    EXPECT_EQ(AgentChat(dir.path()).entries().size(), 200u);
}

} // namespace
} // namespace quillmere
