// The phone link end to end (label relay): the real workspace service in a
// temporary profile with the fake agent, PouchDB Server on 127.0.0.1, the
// companion on the model's service client and the phone's end in this
// process. Rounds are run by hand.

#include "companion-host/PhoneProjection.h"
#include "pairwell/companion/cloud/RelayError.h"
#include "pairwell/companion/runactions/CompanionMessageReceipt.h"
#include "service/records/Responses.h"
#include "tests/platform/relay/PouchServer.h"
#include "tests/support/CompanionLive.h"
#include "tests/support/Deadlines.h"
#include "tests/workspace-service/AgentScripts.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace quillmere::test {
namespace {

using pairwell::PhoneReceipt;
using pairwell::PhoneRequest;
using pairwell::PhoneRunSummary;
using Outcome = pairwell::CompanionPairedMessageReceipt::Outcome;
namespace scripts = quillmere::workspace::test;

PhoneRequest::Create newTask(const std::string &projectID, const std::string &title)
{
    PhoneRequest::Create create;
    create.projectID = projectID;
    create.title = title;
    return create;
}

class PhoneLink : public ::testing::Test
{
protected:
    // A project made on the computer, seen by the phone.
    std::string project()
    {
        link.live->write<BoardResponse>(operation::createBoard, json::Value{{"name", "Home"}});
        link.round();
        const pairwell::PhoneSnapshot s = link.snapshot();
        EXPECT_EQ(s.projects.size(), 1u);
        return s.projects.empty() ? std::string() : s.projects.front().id;
    }

    // Submits, runs one round and gives the receipt, which must be there.
    PhoneReceipt applied(PhoneRequest::Action action)
    {
        const PhoneRequest request = link.submit(std::move(action));
        link.round();
        const auto receipt = link.receipt(request);
        if (!receipt) {
            ADD_FAILURE() << "no receipt; the companion says: " << link.companion->error().toStdString();
            return {};
        }
        EXPECT_EQ(receipt->outcome, PhoneReceipt::Outcome::applied) << receipt->message.value_or("");
        return *receipt;
    }

    std::size_t tasksTitled(const std::string &title) const
    {
        const auto &tasks = link.live->model->store().tasks();
        return std::size_t(std::ranges::count(tasks, title, &WorkItem::title));
    }

    // Rounds until the phone sees the task's run as `done` says.
    pairwell::PhoneTask waitForRun(const std::string &taskID, const std::function<bool(const PhoneRunSummary &)> &done)
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < quillmere::test::kProcessAnswerMs) {
            link.round();
            const pairwell::PhoneSnapshot s = link.snapshot();
            const pairwell::PhoneTask *t = link.task(s, taskID);
            if (t && t->runSummary && done(*t->runSummary))
                return *t;
            keepProcessingEventsFor(250);
        }
        ADD_FAILURE() << "the run never got there within " << quillmere::test::kProcessAnswerMs << " ms: "
                      << settle(link.service().call<json::Value>("snapshot"))["agentRuns"].dump();
        return {};
    }

    // The phone sends a task to the fake Claude.
    std::string sendToAgent(const std::string &projectID, const std::string &title)
    {
        PhoneRequest::Create create = newTask(projectID, title);
        create.sendToAgent = true;
        create.agent = pairwell::PhoneAgent::claude;
        create.dispatchComment = "Please fix it";
        const PhoneReceipt receipt = applied(create);
        return receipt.createdTaskID.value_or("");
    }

    Outcome carry(const pairwell::CompanionPairedMessage &message)
    {
        settle(link.phoneCloud->sendControl(message.record));
        link.round();
        const auto record = link.receiptRecord(message.record.id);
        if (!record) {
            ADD_FAILURE() << "no receipt; the companion says: " << link.companion->error().toStdString();
            return Outcome::unavailable;
        }
        return link.phone->readMessageReceipt(*record, message).outcome;
    }

    FakeAgent agent;
    // The service hears of each persona's scenario when it starts; each test
    // writes its own scenario over this one.
    bool scripted = (agent.script(scripts::then(scripts::claudeOpening(),
                                                {scripts::claudeReply("msg-1", "Looking."),
                                                 scripts::claudeResult("Looking."), {{"waitEof", true}}}),
                                  "claude"),
                     true);
    CompanionLive link{PouchServer::instance(), agent};
};

TEST_F(PhoneLink, ThePhoneCreatesEditsRestoresAndAttachesAFile)
{
    const std::string projectID = project();
    PhoneRequest::Create create = newTask(projectID, "From the phone");
    create.notes = "Milk";
    const PhoneReceipt created = applied(create);
    ASSERT_TRUE(created.createdTaskID);
    const std::string id = *created.createdTaskID;
    const pairwell::PhoneSnapshot s = link.snapshot();
    const pairwell::PhoneTask *task = link.task(s, id);
    ASSERT_TRUE(task);
    EXPECT_EQ(task->title, "From the phone");

    // The edit reaches the computer, and the phone's snapshot shows it though
    // the workspace revision stays as it was.
    applied(PhoneRequest::EditField{
        .taskID = id, .revision = task->revision, .edit = {pairwell::PhoneTaskFieldEdit::Title{"Renamed"}}});
    ASSERT_TRUE(waitUntil([&] { return link.live->find(id) && link.live->find(id)->title == "Renamed"; }));
    const auto phoneTitle = [&] {
        const pairwell::PhoneSnapshot now = link.snapshot();
        const pairwell::PhoneTask *seen = link.task(now, id);
        return seen ? seen->title : std::string();
    };
    EXPECT_EQ(phoneTitle(), "Renamed");

    // Back to the first revision, from the history page the phone loads.
    const PhoneReceipt loaded = applied(PhoneRequest::LoadHistory{.taskID = id, .beforeVersion = std::nullopt});
    ASSERT_TRUE(loaded.history);
    const auto &history = loaded.history->entries;
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history.front().state.title, "Renamed");
    EXPECT_EQ(history.back().state.title, "From the phone");
    applied(PhoneRequest::RestoreRevision{
        .taskID = id, .historyID = history.back().id, .revision = link.live->find(id)->revision});
    EXPECT_TRUE(waitUntil([&] { return link.live->find(id)->title == "From the phone"; }));
    EXPECT_EQ(phoneTitle(), "From the phone");

    // A file the phone attaches is uploaded in the same round and comes back
    // from the relay byte for byte.
    pairwell::json::Bytes bytes(300 * 1024);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 31 + i / 997);
    applied(PhoneRequest::AttachFile{
        .taskID = id,
        .file = {.name = "notes.bin", .contentType = "application/octet-stream", .bytes = bytes}});
    const companion::TicketSnapshot ticket =
        settle(link.service().call<companion::TicketSnapshot>("native_phone_snapshot"));
    ASSERT_TRUE(ticket.filesByTask.contains(id));
    const auto &files = ticket.filesByTask.at(id);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files.front().name, "notes.bin");
    EXPECT_EQ(files.front().byteCount, std::int64_t(bytes.size()));
    EXPECT_EQ(settle(link.phoneCloud->getFile(files.front(), link.workspaceID())), bytes);
    EXPECT_TRUE(link.companion->error().isNull()) << link.companion->error().toStdString();
}

TEST_F(PhoneLink, AReplayedOrTamperedRequestIsNotCarriedOut)
{
    const std::string projectID = project();
    const auto raw = link.rawRelay();

    // A party on the server keeps the request as first written and puts it
    // back once it has been answered.
    const PhoneRequest once = link.submit(newTask(projectID, "Once"));
    const std::string name = "request-" + once.id.text();
    const std::vector<std::string> fields{"workspaceID", "payload", "receipt"};
    const auto firstRead = settle(raw->fetch(name, fields, 1 << 24));
    ASSERT_TRUE(firstRead);
    const pairwell::RelayRecord first = *firstRead;
    link.round();
    const auto answer = link.receipt(once);
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->outcome, PhoneReceipt::Outcome::applied);
    pairwell::RelayRecord replay = *settle(raw->fetch(name, fields, 0));
    ASSERT_TRUE(replay.find("receipt"));
    for (const auto &[key, value] : first.fields)
        replay.set(key, value);
    for (const auto &[key, value] : pairwell::RelayRecord(replay).fields)
        if (!first.fields.contains(key))
            replay.remove(key);
    settle(raw->save(std::move(replay)));
    link.round();
    link.round();
    EXPECT_TRUE(waitUntil([&] { return tasksTitled("Once") == 1; }));
    drainEvents();
    EXPECT_EQ(tasksTitled("Once"), 1u) << "applied once";
    EXPECT_EQ(link.live->requests->count("create_task"), 2u)
        << "the replay reached the service, which answered the known key with its first reply";
    const auto again = link.receipt(once);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->outcome, PhoneReceipt::Outcome::applied);
    EXPECT_EQ(again->createdTaskID, answer->createdTaskID);

    // A request whose sealed content was changed on the server is not
    // carried out, and the requests beside it are.
    const PhoneRequest tampered = link.submit(newTask(projectID, "Tampered"));
    const PhoneRequest beside = link.submit(newTask(projectID, "Beside"));
    pairwell::RelayRecord record = *settle(raw->fetch("request-" + tampered.id.text(), {"workspaceID"}, 0));
    auto sealedID = *record.get<pairwell::json::Bytes>("workspaceID");
    sealedID.back() ^= 1;
    record.set("workspaceID", sealedID);
    settle(raw->save(std::move(record)));
    link.round();
    const auto besideReceipt = link.receipt(beside);
    ASSERT_TRUE(besideReceipt);
    EXPECT_EQ(besideReceipt->outcome, PhoneReceipt::Outcome::applied);
    EXPECT_TRUE(waitUntil([&] { return tasksTitled("Beside") == 1; }));
    EXPECT_EQ(tasksTitled("Tampered"), 0u);
    // Left unanswered: the phone cannot read it either.
    const auto left = settle(raw->fetch("request-" + tampered.id.text(), {"receipt"}, 0));
    ASSERT_TRUE(left);
    EXPECT_FALSE(left->find("receipt"));
}

TEST_F(PhoneLink, ARequestWhoseReceiptTheRelayRefusesIsCarriedOutOnce)
{
    const auto boards = [&] {
        const auto &all = link.live->model->store().boards();
        return std::ranges::count(all, std::string("Inbox"), &Board::name);
    };
    const PhoneRequest inbox = link.submit(PhoneRequest::CreateProject{.name = "Inbox"});
    const std::string name = "request-" + inbox.id.text();
    int refusals = 0;
    link.computerRelay->beforeSave = [&](const pairwell::RelayRecord &record) {
        if (record.name == name && refusals < 2) {
            ++refusals;
            throw pairwell::RelayError(pairwell::RelayError::permissionFailure);
        }
    };
    link.round();
    ASSERT_EQ(refusals, 1);
    EXPECT_FALSE(link.receipt(inbox));
    ASSERT_TRUE(waitUntil([&] { return boards() == 1; }));
    const std::int64_t applied = settle(link.service().call<json::Value>("snapshot"))["revision"].get<std::int64_t>();

    // Carried out again each round until its receipt is written: the
    // service knows the request's key and answers with its first reply.
    link.round();
    EXPECT_EQ(refusals, 2);
    EXPECT_FALSE(link.receipt(inbox));
    link.round();
    const auto receipt = link.receipt(inbox);
    ASSERT_TRUE(receipt) << link.companion->error().toStdString();
    EXPECT_EQ(receipt->outcome, PhoneReceipt::Outcome::applied);
    EXPECT_EQ(receipt->revision, applied);
    EXPECT_EQ(link.live->requests->count("create_board"), 3u);
    drainEvents();
    EXPECT_EQ(boards(), 1);
}

TEST_F(PhoneLink, APairedPhoneMessagesARunAndAnExpiredCommandIsRefused)
{
    const std::string projectID = project();
    link.pair();
    ASSERT_TRUE(link.phone->canPrepareMessages());
    const std::string id = sendToAgent(projectID, "Paired");
    pairwell::PhoneTask task =
        waitForRun(id, [](const PhoneRunSummary &r) { return r.phase == PhoneRunSummary::Phase::review; });
    ASSERT_TRUE(task.runSummary);

    // The message resumes the run's thread.
    agent.script(scripts::then(scripts::claudeOpening(), {scripts::claudeReply("msg-2", "Adding tests."),
                                                          scripts::claudeResult("Adding tests."), {{"waitEof", true}}}),
                 "claude");
    EXPECT_EQ(carry(link.phone->prepareMessage(id, task.runSummary->id, task.revision, "Also add tests")),
              Outcome::accepted);
    task = waitForRun(id, [](const PhoneRunSummary &r) { return r.phase == PhoneRunSummary::Phase::review; });

    // Made a day ago on the phone, taken by the computer a little before its
    // end (its clock half a minute behind), and past it for the service.
    link.phoneClock->shift = -(86400 + 10);
    const pairwell::CompanionPairedMessage late =
        link.phone->prepareMessage(id, task.runSummary->id, task.revision, "Too late");
    settle(link.phoneCloud->sendControl(late.record));
    link.phoneClock->shift = 0;
    link.computerClock->shift = -30;
    link.round();
    link.computerClock->shift = 0;
    const auto record = link.receiptRecord(late.record.id);
    ASSERT_TRUE(record) << link.companion->error().toStdString();
    EXPECT_EQ(link.phone->readMessageReceipt(*record, late).outcome, Outcome::expired);
}

TEST_F(PhoneLink, AnAgentsQuestionIsAnsweredFromThePhone)
{
    using Json = nlohmann::json;
    const Json questions = {{{"question", "Which database?"},
                             {"header", "DB"},
                             {"multiSelect", false},
                             {"options",
                              {{{"label", "SQLite"}, {"description", "file"}},
                               {{"label", "Postgres"}, {"description", "server"}}}}}};
    const Json ask = {
        {"type", "control_request"},
        {"request_id", "req-8"},
        {"request",
         {{"subtype", "can_use_tool"}, {"tool_name", "AskUserQuestion"}, {"input", {{"questions", questions}}}}}};
    const Json answered = {{"type", "control_response"},
                           {"response",
                            {{"request_id", "req-8"},
                             {"response",
                              {{"behavior", "allow"},
                               {"updatedInput", {{"questions", questions}, {"answers", {{"Which database?", "Postgres"}}}}}}}}}};
    agent.script(scripts::then(scripts::claudeOpening(),
                               {scripts::say(ask), scripts::expect(answered), scripts::claudeReply("msg-1", "On Postgres."),
                                scripts::claudeResult("On Postgres."), {{"waitEof", true}}}),
                 "claude");
    const std::string projectID = project();
    link.pair();
    const std::string id = sendToAgent(projectID, "Ask");
    waitForRun(id, [](const PhoneRunSummary &r) { return r.phase == PhoneRunSummary::Phase::needsInput; });

    const auto asked = settle(link.phone->questions());
    ASSERT_EQ(asked.size(), 1u);
    const pairwell::CompanionPairedQuestion &question = asked.front();
    EXPECT_EQ(question.taskID, id);
    ASSERT_EQ(question.questions.size(), 1u);
    EXPECT_EQ(question.questions[0].text, "Which database?");
    const auto &choices = question.questions[0].choices;
    const auto postgres = std::ranges::find(choices, "Postgres", &pairwell::CompanionPairedQuestion::Question::Choice::title);
    ASSERT_NE(postgres, choices.end());

    const pairwell::CompanionPairedAnswer answer =
        link.phone->prepareAnswer(question, {{question.questions[0].id, {postgres->id}}}, std::nullopt);
    settle(link.phoneCloud->sendControl(answer.record));
    link.round();
    const auto record = link.receiptRecord(answer.record.id);
    ASSERT_TRUE(record) << link.companion->error().toStdString();
    EXPECT_EQ(link.phone->readAnswerReceipt(*record, answer).outcome, Outcome::accepted);
    // The fake Claude goes on only with the answer it expects.
    waitForRun(id, [](const PhoneRunSummary &r) { return r.phase == PhoneRunSummary::Phase::review; });
}

} // namespace
} // namespace quillmere::test
