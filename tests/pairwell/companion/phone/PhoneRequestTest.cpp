#include "pairwell/companion/phone/PhoneRequest.h"

#include "pairwell/json/Write.h"

#include <gtest/gtest.h>

using namespace pairwell;
using R = PhoneRequest;

namespace {

const Uuid kRequestWorkspace = *Uuid::parse("00000000-0000-4000-8000-0000000000AB");
const Uuid kRequestID = *Uuid::parse("6ba7b810-9dad-11d1-80b4-00c04fd430c8");

R request(R::Action action, Uuid id = kRequestID)
{
    return R{.id = id,
             .workspaceID = kRequestWorkspace,
             .createdAt = Timestamp{787'000'000.25},
             .action = std::move(action)};
}

std::string wire(const R::Action &action)
{
    return json::write(encode(action), kPhoneRequestWriteOptions);
}

} // namespace

TEST(PhoneRequestActions, EveryActionHasItsWireForm)
{
    const PhoneTaskFieldEdit title{PhoneTaskFieldEdit::Title{"New/title"}};
    const struct
    {
        R::Action action;
        const char *wire;
        std::optional<std::string> taskID;
        bool changesTask;
    } cases[] = {
        {R::LoadActivity{.taskID = "t1", .beforeSequence = std::nullopt}, R"({"loadActivity":{"taskID":"t1"}})", "t1",
         false},
        {R::LoadCommentActivity{.taskID = "t1", .commentID = "c1", .beforeSequence = 20},
         R"({"loadCommentActivity":{"beforeSequence":20,"commentID":"c1","taskID":"t1"}})", "t1", false},
        {R::LoadHistory{.taskID = "t1", .beforeVersion = std::nullopt}, R"({"loadHistory":{"taskID":"t1"}})", "t1",
         false},
        {R::RestoreRevision{.taskID = "t1", .historyID = "h1", .revision = 0},
         R"({"restoreRevision":{"historyID":"h1","revision":0,"taskID":"t1"}})", "t1", true},
        {R::CreateProject{.name = "Web"}, R"({"createProject":{"name":"Web"}})", std::nullopt, false},
        {R::SavePlan{.taskID = "t1", .expectedMarkdown = "", .markdown = "# P"},
         R"({"savePlan":{"expectedMarkdown":"","markdown":"# P","taskID":"t1"}})", "t1", true},
        {R::AttachFile{.taskID = "t1", .file = {.name = "a.txt", .contentType = "text/plain", .bytes = {'h', 'i'}}},
         R"({"attachFile":{"file":{"bytes":"aGk=","contentType":"text/plain","name":"a.txt"},"taskID":"t1"}})", "t1",
         false},
        {R::OrganizeTask{.taskID = "t1", .destination = R::TaskDestination::trash},
         R"({"organizeTask":{"destination":"trash","taskID":"t1"}})", "t1", true},
        {R::Create{.projectID = "p1",
                   .title = "T",
                   .notes = "",
                   .priority = PhoneTaskPriority::high,
                   .sendToAgent = true,
                   .definitionOfDone = "D",
                   .agent = PhoneAgent::codex,
                   .model = "m",
                   .dispatchComment = "go",
                   .newProjectName = "New",
                   .planMarkdown = "P",
                   .issueType = IssueType::bug},
         R"({"create":{"agent":"codex","definitionOfDone":"D","dispatchComment":"go","issueType":"Bug","model":"m",)"
         R"("newProjectName":"New","notes":"","planMarkdown":"P","priority":"High","projectID":"p1",)"
         R"("sendToAgent":true,"title":"T"}})",
         std::nullopt, false},
        {R::Send{.taskID = "t1", .revision = 4, .agent = std::nullopt}, R"({"send":{"revision":4,"taskID":"t1"}})",
         "t1", true},
        {R::Complete{.taskID = "t1", .revision = -1}, R"({"complete":{"revision":-1,"taskID":"t1"}})", "t1", true},
        {R::Comment{.taskID = "t1", .text = "a/b"}, R"({"comment":{"taskID":"t1","text":"a/b"}})", "t1", false},
        {R::WithdrawComment{.taskID = "t1", .commentID = "c1"},
         R"({"withdrawComment":{"commentID":"c1","taskID":"t1"}})", "t1", false},
        {R::EditNotes{.taskID = "t1", .revision = 4, .notes = "n"},
         R"({"editNotes":{"notes":"n","revision":4,"taskID":"t1"}})", "t1", true},
        {R::EditField{.taskID = "t1", .revision = 4, .edit = title},
         R"({"editField":{"edit":{"title":{"_0":"New/title"}},"revision":4,"taskID":"t1"}})", "t1", true},
        {R::SetField{.taskID = "t1", .expected = "Old", .edit = title},
         R"({"setField":{"edit":{"title":{"_0":"New/title"}},"expected":"Old","taskID":"t1"}})", "t1", true},
        {R::ForceComplete{.taskID = "t1"}, R"({"forceComplete":{"taskID":"t1"}})", "t1", true},
        {R::RemoveArchived{.taskID = "t1", .revision = 4, .permanently = true},
         R"({"removeArchived":{"permanently":true,"revision":4,"taskID":"t1"}})", "t1", true},
        {R::RestoreTrashed{.taskID = "t1", .revision = 4}, R"({"restoreTrashed":{"revision":4,"taskID":"t1"}})", "t1",
         true},
        {R::EmptyTrash{.revision = 9}, R"({"emptyTrash":{"revision":9}})", std::nullopt, false},
        {R::ManageArchive{.taskIDs = {"t1"}, .revision = 9, .permanently = false},
         R"({"manageArchive":{"permanently":false,"revision":9,"taskIDs":["t1"]}})", std::nullopt, false},
        {R::ReorderTask{
             .taskID = "t1", .projectID = "p1", .status = PhoneTaskStatus::working, .anchorID = "t2", .before = true},
         R"({"reorderTask":{"anchorID":"t2","before":true,"projectID":"p1","status":"In progress","taskID":"t1"}})",
         "t1", false},
        {R::LoadChanges{.taskID = "t1"}, R"({"loadChanges":{"taskID":"t1"}})", "t1", false},
        {R::HandOff{.taskID = "t1", .agent = PhoneAgent::claude, .model = std::nullopt, .note = "n"},
         R"({"handOff":{"agent":"claude-code","note":"n","taskID":"t1"}})", "t1", true},
    };
    ASSERT_EQ(std::size(cases), std::variant_size_v<R::Action>);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto &c = cases[i];
        SCOPED_TRACE(c.wire);
        EXPECT_EQ(c.action.index(), i) << "cases follow the case order";
        EXPECT_EQ(wire(c.action), c.wire);
        EXPECT_EQ(json::decodeAs<R::Action>(json::parse(c.wire)), c.action);
        const R r = request(c.action);
        EXPECT_EQ(r.taskID(), c.taskID);
        EXPECT_EQ(r.changesTask(), c.changesTask);
    }
}

TEST(PhoneRequestActions, DecodingIsStrictAboutCasesAndParameters)
{
    const struct
    {
        const char *json;
        bool decodes;
    } cases[] = {
        {R"({"send":{"taskID":"t","revision":1},"complete":{"taskID":"t","revision":1}})", false},
        {R"({})", false},
        {R"({"sendTask":{"taskID":"t","revision":1}})", false},
        {R"({"send":{"taskID":"t","revision":1},"note":"x"})", true},
        {R"({"send":{"taskID":"t","revision":1,"agent":null}})", true},
        {R"({"send":{"taskID":"t","revision":1,"agent":"claude"}})", false},
        {R"({"send":{"taskID":"t","revision":"1"}})", false},
        {R"({"send":{"taskID":"t"}})", false},
        {R"({"send":{"taskID":null,"revision":1}})", false},
        {R"({"send":[]})", false},
        {R"({"create":{"projectID":"p","title":"t","notes":"","priority":"None"}})", false},
        {R"({"create":{"projectID":"p","title":"t","notes":"","priority":"None","sendToAgent":false}})", true},
        {R"({"create":{"projectID":"p","title":"t","notes":"","priority":"None","sendToAgent":false,"model":3}})",
         false},
        {R"({"organizeTask":{"taskID":"t","destination":"Archive"}})", false},
        {R"({"organizeTask":{"taskID":"t","destination":"active"}})", true},
        {R"({"manageArchive":{"taskIDs":[],"revision":-3,"permanently":false}})", true},
        {R"({"manageArchive":{"taskIDs":[1],"revision":0,"permanently":false}})", false},
        {R"({"attachFile":{"taskID":"t","file":{"name":"a","contentType":"x","bytes":"aGk"}}})", false},
        {R"({"editField":{"taskID":"t","revision":1,"edit":{}}})", false},
        {R"("send")", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        if (c.decodes)
            EXPECT_NO_THROW(json::decodeAs<R::Action>(json::parse(c.json)));
        else
            EXPECT_THROW(json::decodeAs<R::Action>(json::parse(c.json)), json::DecodeError);
    }
    const R::Action create = json::decodeAs<R::Action>(
        json::parse(R"({"create":{"projectID":"p","title":"t","notes":"","priority":"None","sendToAgent":false}})"));
    EXPECT_EQ(wire(create),
              R"({"create":{"notes":"","priority":"None","projectID":"p","sendToAgent":false,"title":"t"}})");
    try {
        json::decodeAs<R::Action>(json::parse("{}"));
    } catch (const json::DecodeError &e) {
        EXPECT_EQ(e.detail(), "Invalid number of keys found, expected one.");
    }
}

TEST(PhoneRequestDocument, WritesUpperCaseIdsAndSecondsSince2001)
{
    const R r = request(R::Comment{.taskID = "t1", .text = "see a/b"});
    const std::string text = json::write(encode(r), kPhoneRequestWriteOptions);
    EXPECT_EQ(text,
              R"({"action":{"comment":{"taskID":"t1","text":"see a/b"}},"createdAt":787000000.25,)"
              R"("id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","workspaceID":"00000000-0000-4000-8000-0000000000AB"})");
    EXPECT_EQ(json::decodeAs<R>(json::parse(text)), r);
    EXPECT_EQ(r.revisionID(), "6ba7b810-9dad-11d1-80b4-00c04fd430c8");
    EXPECT_EQ(r.withdrawnRevisionID(), std::nullopt);
    EXPECT_EQ(r.requestKey(), "phone:6BA7B810-9DAD-11D1-80B4-00C04FD430C8");

    const R withdrawal = request(R::WithdrawComment{.taskID = "t1", .commentID = "c9"});
    EXPECT_EQ(withdrawal.revisionID(), std::nullopt);
    EXPECT_EQ(withdrawal.withdrawnRevisionID(), "c9");

    json::Value v = json::parse(text);
    v["createdAt"] = 0;
    v["extra"] = "ignored";
    v["id"] = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
    const R zero = json::decodeAs<R>(v);
    EXPECT_EQ(zero.createdAt, Timestamp{0});
    EXPECT_EQ(zero.id, kRequestID);
    for (const auto &[key, value] : std::initializer_list<std::pair<const char *, json::Value>>{
             {"createdAt", "2026-12-14T05:44:11Z"},
             {"workspaceID", nullptr},
             {"id", "not-a-uuid"},
             {"action", json::parse(R"({"comment":{"taskID":"t1"}})")}}) {
        json::Value bad = json::parse(text);
        if (value.is_null())
            bad.erase(key);
        else
            bad[key] = value;
        EXPECT_THROW(json::decodeAs<R>(bad), json::DecodeError) << key;
    }

    const R made = R::make(kRequestWorkspace, R::LoadChanges{.taskID = "t"}, Timestamp{1});
    EXPECT_NE(made.id, R::make(kRequestWorkspace, R::LoadChanges{.taskID = "t"}, Timestamp{1}).id);
    EXPECT_EQ(made.workspaceID, kRequestWorkspace);
}

TEST(PhoneRequestOrder, WithdrawalsFirstOtherwiseAsGiven)
{
    const auto named = [](R::Action action, int n) {
        Uuid id{};
        id.bytes[15] = static_cast<std::uint8_t>(n);
        return request(std::move(action), id);
    };
    const auto order = [](const std::vector<R> &requests) {
        std::vector<int> out;
        for (const R &r : R::applicationOrder(requests))
            out.push_back(r.id.bytes[15]);
        return out;
    };
    const R a = named(R::Comment{.taskID = "t", .text = "x"}, 1);
    const R b = named(R::WithdrawComment{.taskID = "t", .commentID = "c"}, 2);
    const R c = named(R::Send{.taskID = "t", .revision = 1, .agent = std::nullopt}, 3);
    const R d = named(R::WithdrawComment{.taskID = "t", .commentID = "d"}, 4);
    EXPECT_EQ(order({a, b, c, d}), (std::vector{2, 4, 1, 3}));
    EXPECT_EQ(order({a, c}), (std::vector{1, 3}));
    EXPECT_EQ(order({d, b}), (std::vector{4, 2}));
    EXPECT_TRUE(order({}).empty());
}
