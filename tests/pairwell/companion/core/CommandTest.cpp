#include "CoreTestSupport.h"
#include "pairwell/companion/core/CompanionSecureFrame.h"
#include "pairwell/companion/core/CompanionSigning.h"
#include "pairwell/companion/core/CompanionThreadPage.h"
#include "tests/support/PinnedText.h"

namespace coretest {
using Command = CompanionCommand;

namespace {

const std::string kDigestBase64 = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";

Command::Operation readOperation(std::string_view text)
{
    return json::decodeAs<Command::Operation>(json::parse(text));
}

json::Bytes digest32()
{
    json::Bytes d(32);
    for (std::size_t i = 0; i < 32; ++i)
        d[i] = static_cast<std::uint8_t>(i);
    return d;
}

} // namespace

TEST(CompanionCommand, SigningFormIsLabelThenSortedJsonWithMillisecondDates)
{
    Command c = command(Command::Message{"see a/b"});
    c.taskID = "task/1";
    c.expiresAt = CompanionDate{787000000.0625};

    const std::string signedBytes = text(c.signedPayload());
    const std::string label("Quillmere companion command v2\0", 31);
    ASSERT_EQ(label.size(), 31u);
    EXPECT_EQ(signedBytes.substr(0, 31), label);
    EXPECT_EQ(signedBytes.substr(31),
              R"({"deviceID":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427","expectedTaskRevision":7,)"
              R"("expiresAt":1765307200062.5,"generation":1,"id":"C0FFEE00-1234-4ABC-8DEF-0123456789AB",)"
              R"("operation":{"message":{"_0":"see a/b"}},"runID":"run-1","taskID":"task/1","version":2,)"
              R"("workspaceID":"6F9619FF-8B86-D011-B42D-00C04FC964FF"})");

    // The wire form differs: seconds since 2001, and the slash escaped.
    const std::string wire = json::write(encode(c));
    EXPECT_NE(wire.find(R"("expiresAt":787000000.0625)"), std::string::npos);
    EXPECT_NE(wire.find(R"("taskID":"task\/1")"), std::string::npos);
}

TEST(CompanionCommand, NestedRecordsSignWithSortedKeys)
{
    const Command answer = command(Command::Answer{
        {.requestID = "q", .requestDigest = digest32(), .choices = {{"b", {"2"}}, {"a", {"1", "0"}}}, .allow = false}});
    EXPECT_NE(text(answer.signedPayload())
                  .find(R"("operation":{"answer":{"_0":{"allow":false,"choices":{"a":["1","0"],"b":["2"]},)"
                        R"("requestDigest":")"
                        + kDigestBase64 + R"(","requestID":"q"}}})"),
              std::string::npos);

    CompanionCouncilCommand council{
        .action = CompanionCouncilCommand::Action::retry,
        .draft = CompanionCouncilCommand::Draft{.question = "why?",
                                                .includeTitle = true,
                                                .includeNotes = false,
                                                .includePlan = true,
                                                .files = {},
                                                .synthesis = "codex",
                                                .seats = {{"codex", {.model = "m", .effort = "high"}}}},
        .fingerprint = "f",
        .adviser = "codex",
        .attempt = 1,
    };
    EXPECT_NE(text(command(Command::Council{council}).signedPayload())
                  .find(R"({"council":{"_0":{"action":"retry","adviser":"codex","attempt":1,"draft":{"files":[],)"
                        R"("includeNotes":false,"includePlan":true,"includeTitle":true,"question":"why?",)"
                        R"("seats":{"codex":{"effort":"high","model":"m"}},"synthesis":"codex"},"fingerprint":"f"}}})"),
              std::string::npos);
}

TEST(CompanionCommand, OperationsWriteOneCaseKey)
{
    const struct
    {
        Command::Operation operation;
        const char *json;
    } cases[] = {
        {Command::Stop{}, R"({"stop":{}})"},
        {Command::ReadThread{}, R"({"readThread":{}})"},
        {Command::ReadThread{"p2"}, R"({"readThread":{"before":"p2"}})"},
        {Command::WatchThread{}, R"({"watchThread":{}})"},
        {Command::WatchThread{"c"}, R"({"watchThread":{"after":"c"}})"},
        {Command::Message{"hi"}, R"({"message":{"_0":"hi"}})"},
        {Command::Answer{{.requestID = "r", .requestDigest = {}, .choices = {}, .allow = std::nullopt}},
         R"({"answer":{"_0":{"choices":{},"requestDigest":"","requestID":"r"}}})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(json::write(encode(c.operation)), c.json);
        EXPECT_EQ(readOperation(c.json), c.operation);
    }
}

TEST(CompanionCommand, ReadsOperationsWithExactlyOneCaseKey)
{
    EXPECT_EQ(readOperation(R"({"message":{"_0":"hi","x":1},"later":{}})"), Command::Operation(Command::Message{"hi"}));
    EXPECT_EQ(readOperation(R"({"stop":{"anything":[1]}})"), Command::Operation(Command::Stop{}));
    EXPECT_EQ(readOperation(R"({"readThread":{"before":null}})"), Command::Operation(Command::ReadThread{}));

    for (const char *text : {R"({"message":{"_0":"hi"},"stop":{}})", "{}", R"({"Stop":{}})"}) {
        SCOPED_TRACE(text);
        try {
            readOperation(text);
            ADD_FAILURE() << "read";
        } catch (const json::DecodeError &e) {
            EXPECT_EQ(e.kind(), json::DecodeError::Kind::WrongType);
            EXPECT_EQ(e.detail(), "Invalid number of keys found, expected one.");
        }
    }
    for (const char *text :
         {R"({"stop":[]})", R"({"message":{}})", R"({"message":{"_0":3}})", R"({"answer":{"_0":{}}})",
          R"({"council":{"_0":{"action":"Options"}}})", R"({"readThread":{"before":1}})"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(readOperation(text), json::DecodeError);
    }
}

TEST(CompanionCommand, KeepsVersionAndSurvivesTheWireExactly)
{
    EXPECT_EQ(command().version, 2);

    Command c = command(Command::Answer{
        {.requestID = "q/1", .requestDigest = digest32(), .choices = {{"é", {"ü", "x"}}}, .allow = std::nullopt}});
    c.expiresAt = CompanionDate{787000000.123456789};
    const SignedCompanionCommand signedCommand = SignedCompanionCommand::sign(c, deviceKey());
    const std::string wire = json::write(encode(signedCommand));
    EXPECT_EQ(wire.find("allow"), std::string::npos);

    const auto back = json::decodeAs<SignedCompanionCommand>(json::parse(wire));
    EXPECT_EQ(back, signedCommand);
    EXPECT_EQ(back.command.signedPayload(), c.signedPayload());
    EXPECT_TRUE(crypto::ed25519Verify(deviceKey().publicKey(), back.command.signedPayload(), back.signature));

    json::Value v = json::parse(wire);
    v["command"]["version"] = 3;
    EXPECT_EQ(json::decodeAs<SignedCompanionCommand>(v).command.version, 3);
    v["command"].erase("version");
    EXPECT_THROW(json::decodeAs<SignedCompanionCommand>(v), json::DecodeError);
}

TEST(CompanionCommand, FingerprintFollowsEveryField)
{
    const Command base = command(Command::Message{"hello"});
    const json::Bytes fingerprint = companionCommandFingerprint(base.signedPayload());
    EXPECT_EQ(fingerprint.size(), 32u);
    EXPECT_EQ(companionCommandFingerprint(roundTrip(base).signedPayload()), fingerprint);

    const std::function<void(Command &)> changes[] = {
        [](Command &c) { c.version = 3; },
        [](Command &c) { c.id = kOtherDevice; },
        [](Command &c) { c.workspaceID = kOtherWorkspace; },
        [](Command &c) { c.deviceID = kOtherDevice; },
        [](Command &c) { c.generation = 2; },
        [](Command &c) { c.taskID = "task-2"; },
        [](Command &c) { c.runID = "run-2"; },
        [](Command &c) { c.expectedTaskRevision = 8; },
        [](Command &c) { c.expiresAt = c.expiresAt.addingSeconds(0.001); },
        [](Command &c) { c.operation = Command::Message{"hello!"}; },
        [](Command &c) { c.operation = Command::Stop{}; },
    };
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        Command changed = base;
        changes[i](changed);
        EXPECT_NE(companionCommandFingerprint(changed.signedPayload()), fingerprint) << "change " << i;
    }
}

TEST(CompanionCommand, SigningJsonIsLimitedTo32768Bytes)
{
    const std::size_t base = command(Command::Message{""}).signedPayload().size() - kCompanionCommandLabel.size();
    const Command atLimit = command(Command::Message{std::string(32768 - base, 'a')});
    EXPECT_EQ(atLimit.signedPayload().size(), 31u + 32768u);
    EXPECT_NO_THROW(SignedCompanionCommand::sign(atLimit, deviceKey()));

    const Command over = command(Command::Message{std::string(32768 - base + 1, 'a')});
    EXPECT_EQ(refusal([&] { over.signedPayload(); }), CompanionAuthorizationError::Code::invalidPayload);
    EXPECT_EQ(refusal([&] { SignedCompanionCommand::sign(over, deviceKey()); }),
              CompanionAuthorizationError::Code::invalidPayload);
}

TEST(CompanionCouncilCommand, ValidatesEachActionsShape)
{
    using Action = CompanionCouncilCommand::Action;
    const std::string uuidRun = "6f9619ff-8b86-d011-b42d-00c04fc964ff";
    const std::string hex64(64, 'a');
    const CompanionCouncilCommand::Draft draft{.question = "Which way?",
                                               .includeTitle = true,
                                               .includeNotes = true,
                                               .includePlan = false,
                                               .files = {},
                                               .synthesis = "claude-code",
                                               .seats = {}};
    const auto req = [](Action action, std::optional<CompanionCouncilCommand::Draft> draft = std::nullopt,
                        std::optional<std::string> fingerprint = std::nullopt,
                        std::optional<std::string> adviser = std::nullopt,
                        std::optional<std::int64_t> attempt = std::nullopt) {
        return CompanionCouncilCommand{
            .action = action, .draft = draft, .fingerprint = fingerprint, .adviser = adviser, .attempt = attempt};
    };
    const struct
    {
        const char *why;
        CompanionCouncilCommand request;
        std::string runID;
        bool passes;
    } cases[] = {
        {"options latest", req(Action::options), "latest", true},
        {"status uuid", req(Action::status), uuidRun, true},
        {"options Latest", req(Action::options), "Latest", false},
        {"status latest with space", req(Action::status), "latest ", false},
        {"preview latest", req(Action::preview, draft), "latest", false},
        {"preview", req(Action::preview, draft), uuidRun, true},
        {"preview without draft", req(Action::preview), uuidRun, false},
        {"preview with empty fingerprint", req(Action::preview, draft, ""), uuidRun, false},
        {"start", req(Action::start, draft, hex64), uuidRun, true},
        {"start upper-case fingerprint", req(Action::start, draft, std::string(64, 'A')), uuidRun, false},
        {"start 63 digits", req(Action::start, draft, std::string(63, 'a')), uuidRun, false},
        {"start with attempt", req(Action::start, draft, hex64, std::nullopt, 0), uuidRun, false},
        {"advice synthesis", req(Action::advice, std::nullopt, std::nullopt, "synthesis"), uuidRun, true},
        {"advice Synthesis", req(Action::advice, std::nullopt, std::nullopt, "Synthesis"), uuidRun, false},
        {"advice claude", req(Action::advice, std::nullopt, std::nullopt, "claude"), uuidRun, false},
        {"advice with fingerprint", req(Action::advice, std::nullopt, hex64, "codex"), uuidRun, false},
        {"cancel", req(Action::cancel, std::nullopt, hex64), uuidRun, true},
        {"retry 2", req(Action::retry, std::nullopt, hex64, "gemini", 2), uuidRun, true},
        {"retry 3", req(Action::retry, std::nullopt, hex64, "gemini", 3), uuidRun, false},
        {"retry -1", req(Action::retry, std::nullopt, hex64, "gemini", -1), uuidRun, false},
        {"retry without attempt", req(Action::retry, std::nullopt, hex64, "gemini"), uuidRun, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        const auto code = refusal([&] { c.request.validate(c.runID); });
        EXPECT_EQ(code, c.passes ? std::nullopt : std::optional(CompanionAuthorizationError::Code::invalidPayload));
    }
}

TEST(CompanionCouncilCommand, ValidatesDraftBounds)
{
    const std::string run = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    const std::string file1 = "1B4E28BA-2FA1-11D2-883F-0016D3CCA427", file2 = "0B000000-0000-4000-8000-000000000002";
    using Draft = CompanionCouncilCommand::Draft;
    const Draft valid{.question = "Q",
                      .includeTitle = false,
                      .includeNotes = false,
                      .includePlan = false,
                      .files = {file1, file2},
                      .synthesis = "gemini",
                      .seats = {{"codex", {.model = std::string(160, 'm'), .effort = "xhigh"}},
                                {"gemini", {.model = "g", .effort = "max"}},
                                {"claude-code", {.model = "c", .effort = "low"}}}};
    const std::string astral = "\xF0\x9F\x98\x80"; // two UTF-16 units
    const struct
    {
        const char *why;
        std::function<void(Draft &)> change;
        bool passes;
    } cases[] = {
        {"valid", [](Draft &) {}, true},
        {"no files", [](Draft &d) { d.files.clear(); }, true},
        {"blank question", [](Draft &d) { d.question = " \n\t\u3000"; }, false},
        {"2,500 units", [](Draft &d) { d.question = std::string(2500, 'q'); }, true},
        {"2,500 units and a leading space", [](Draft &d) { d.question = " " + std::string(2500, 'q'); }, false},
        {"1,250 astral characters",
         [&](Draft &d) {
             d.question.clear();
             for (int i = 0; i < 1250; ++i)
                 d.question += astral;
         },
         true},
        {"1,251 astral characters",
         [&](Draft &d) {
             d.question.clear();
             for (int i = 0; i < 1251; ++i)
                 d.question += astral;
         },
         false},
        {"three files", [&](Draft &d) { d.files.push_back(run); }, false},
        {"equal files",
         [&](Draft &d) {
             d.files = {file1, file1};
         },
         false},
        {"file not a UUID", [](Draft &d) { d.files = {"notes.txt"}; }, false},
        {"synthesis word", [](Draft &d) { d.synthesis = "synthesis"; }, false},
        {"four seats", [](Draft &d) { d.seats["codex2"] = {.model = "m", .effort = "low"}; }, false},
        {"seat keyed synthesis",
         [](Draft &d) {
             d.seats.erase("codex");
             d.seats["synthesis"] = {.model = "m", .effort = "low"};
         },
         false},
        {"model of 161 bytes", [](Draft &d) { d.seats["codex"].model = std::string(161, 'm'); }, false},
        {"empty model", [](Draft &d) { d.seats["codex"].model.clear(); }, false},
        {"effort High", [](Draft &d) { d.seats["codex"].effort = "High"; }, false},
        {"no seats", [](Draft &d) { d.seats.clear(); }, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        Draft draft = valid;
        c.change(draft);
        const CompanionCouncilCommand request{.action = CompanionCouncilCommand::Action::preview,
                                              .draft = draft,
                                              .fingerprint = std::nullopt,
                                              .adviser = std::nullopt,
                                              .attempt = std::nullopt};
        EXPECT_EQ(refusal([&] { request.validate(run); }),
                  c.passes ? std::nullopt : std::optional(CompanionAuthorizationError::Code::invalidPayload));
    }
}

TEST(CompanionCouncilCommand, ReadsAndWritesItsForm)
{
    const auto read = [](std::string_view text) { return json::decodeAs<CompanionCouncilCommand>(json::parse(text)); };
    const auto withNull = read(R"({"action":"retry","attempt":null,"adviser":"codex","extra":1})");
    EXPECT_EQ(withNull.attempt, std::nullopt);
    EXPECT_EQ(withNull.adviser, "codex");
    EXPECT_EQ(json::write(encode(withNull)), R"({"action":"retry","adviser":"codex"})");
    EXPECT_THROW(read(R"({"action":"restart"})"), json::DecodeError);
    EXPECT_THROW(read(R"({"adviser":"codex"})"), json::DecodeError);
    EXPECT_THROW(read(R"({"action":"preview","draft":{"question":"q"}})"), json::DecodeError);
    EXPECT_THROW(read(R"({"action":"retry","attempt":"1"})"), json::DecodeError);
}

// The frames, commands and thread pages as they cross the relay: every key,
// optional ones present and absent.
TEST(CompanionCoreRecords, TextsArePinned)
{
    using quillmere::test::pinned;
    const std::string head = R"("deviceID":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427","expectedTaskRevision":7,)"
                             R"("expiresAt":787000300,"generation":1,"id":"C0FFEE00-1234-4ABC-8DEF-0123456789AB",)";
    const std::string tail = R"("runID":"run-1","taskID":"task-1","version":2,)"
                             R"("workspaceID":"6F9619FF-8B86-D011-B42D-00C04FC964FF"})";
    const std::string record =
        R"({"body":"e30=","createdAt":7.87e+08,"deviceID":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427",)"
        R"("expiresAt":787000300,"id":"C0FFEE00-1234-4ABC-8DEF-0123456789AB","kind":"command",)"
        R"("workspaceID":"6F9619FF-8B86-D011-B42D-00C04FC964FF"})";
    const std::string page = R"({"before":"b","cursor":"c","messages":[{"author":"Codex","createdAt":"2026",)"
                             R"("id":"m1","text":"a\/b","user":false}],"runID":"run-1","status":"available",)"
                             R"("taskID":"task-1"})";
    const quillmere::test::PinnedText cases[] = {
        pinned<SignedCompanionCommand>(
            "a signed answer",
            R"({"command":{)" + head
                + R"("operation":{"answer":{"_0":{"allow":true,"choices":{"q":["a","b"]},"requestDigest":"AAE=",)"
                  R"("requestID":"r"}}},)"
                + tail + R"(,"signature":"AgI="})"),
        pinned<CompanionCommand>("a thread read", "{" + head + R"("operation":{"readThread":{"before":"b"}},)" + tail),
        pinned<CompanionCommand>("a first watch", "{" + head + R"("operation":{"watchThread":{}},)" + tail),
        pinned<CompanionCommand::Reply>("choices without a decision",
                                        R"({"choices":{},"requestDigest":"","requestID":"r"})"),
        pinned<CompanionSecureFrame>(
            "a frame", R"({"deviceID":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427","generation":3,)"
                       R"("id":"C0FFEE00-1234-4ABC-8DEF-0123456789AB","purpose":"councilReply",)"
                       R"("sealed":"AQID","version":2,"workspaceID":"6F9619FF-8B86-D011-B42D-00C04FC964FF"})"),
        pinned<CompanionTaskThreadPage>("a page", page),
        pinned<CompanionTaskThreadPage>("a changed page",
                                        R"({"messages":[],"runID":"run-1","status":"changed","taskID":"task-1"})"),
        pinned<CompanionTaskThreadRequest>("a thread request", R"({"before":"b","fingerprint":"AQI=","generation":2,)"
                                                               R"("record":)"
                                                                   + record + R"(,"runID":"run-1","taskID":"task-1"})"),
        pinned<CompanionTaskThreadRequest>("a first thread request", R"({"fingerprint":"AQI=","generation":2,"record":)"
                                                                         + record
                                                                         + R"(,"runID":"run-1","taskID":"task-1"})"),
        pinned<SignedCompanionThreadPage>("a signed page",
                                          R"({"payload":{"expiresAt":787000300.5,"fingerprint":"AQI=","page":)" + page
                                              + R"(,"requestID":"C0FFEE00-1234-4ABC-8DEF-0123456789AB"},)"
                                                R"("signature":"AgI="})"),
    };
    quillmere::test::expectPinned(cases);
}

} // namespace coretest
