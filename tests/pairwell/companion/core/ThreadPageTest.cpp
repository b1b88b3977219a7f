#include "CoreTestSupport.h"
#include "pairwell/companion/core/CompanionThreadPage.h"

#include <functional>

namespace coretest {
using Page = CompanionTaskThreadPage;
using Status = Page::Status;
using AuthCode = CompanionAuthorizationError::Code;

namespace {

const std::string kCursor = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

Page::Message message(std::string id)
{
    return {
        .id = std::move(id), .author = "codex", .text = "done", .createdAt = "2026-12-14T06:00:00.000Z", .user = false};
}

Page page(Status status, std::vector<Page::Message> messages = {}, std::optional<std::string> before = std::nullopt,
          std::optional<std::string> cursor = std::nullopt)
{
    return {.status = status,
            .taskID = "task-1",
            .runID = "run-1",
            .messages = std::move(messages),
            .before = std::move(before),
            .cursor = std::move(cursor)};
}

std::vector<Page::Message> messages(std::size_t count)
{
    std::vector<Page::Message> out;
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(message("m" + std::to_string(i)));
    return out;
}

const CompanionCommand kRead = command(CompanionCommand::ReadThread{});
const CompanionCommand kWatch = command(CompanionCommand::WatchThread{kCursor});

} // namespace

TEST(CompanionTaskThreadPage, ValidatesAgainstTheCommandItAnswers)
{
    const std::string euro = "\xE2\x82\xAC";
    const auto repeat = [](const std::string &piece, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i)
            out += piece;
        return out;
    };
    const auto withMessage = [](std::function<void(Page::Message &)> change) {
        Page::Message m = message("m");
        change(m);
        return page(Status::available, {m});
    };
    const struct
    {
        const char *why;
        Page page;
        const CompanionCommand &command;
        bool passes;
    } cases[] = {
        {"read, available, 24 entries, before", page(Status::available, messages(24), "p"), kRead, true},
        {"read, 25 entries", page(Status::available, messages(25)), kRead, false},
        {"read, two entries with one id",
         page(Status::available, {message("same"), Page::Message{"same", "x", "y", "z", true}}), kRead, false},
        {"id of 240 bytes", withMessage([](auto &m) { m.id = std::string(240, 'i'); }), kRead, true},
        {"id of 241 bytes", withMessage([](auto &m) { m.id = std::string(241, 'i'); }), kRead, false},
        {"empty id", withMessage([](auto &m) { m.id.clear(); }), kRead, false},
        {"empty author, text and date", withMessage([](auto &m) {
             m.author.clear();
             m.text.clear();
             m.createdAt.clear();
         }),
         kRead, true},
        {"author of 500 bytes", withMessage([](auto &m) { m.author = std::string(500, 'a'); }), kRead, true},
        {"author of 501 bytes", withMessage([](auto &m) { m.author = std::string(501, 'a'); }), kRead, false},
        {"text of 1,500 three-byte characters", withMessage([&](auto &m) { m.text = repeat(euro, 1500); }), kRead,
         true},
        {"text of 1,501 three-byte characters", withMessage([&](auto &m) { m.text = repeat(euro, 1501); }), kRead,
         false},
        {"date of 50 bytes", withMessage([](auto &m) { m.createdAt = std::string(50, 'd'); }), kRead, true},
        {"date of 51 bytes", withMessage([](auto &m) { m.createdAt = std::string(51, 'd'); }), kRead, false},
        {"empty before", page(Status::available, {}, ""), kRead, false},
        {"before of 240 bytes", page(Status::available, {}, std::string(240, 'b')), kRead, true},
        {"read with a cursor", page(Status::available, {}, std::nullopt, kCursor), kRead, false},
        {"read answered unchanged", page(Status::unchanged), kRead, false},
        {"read answered changed", Page::changed("task-1", "run-1"), kRead, true},
        {"watch, available with cursor", page(Status::available, messages(2), "p", kCursor), kWatch, true},
        {"watch, unchanged with cursor", page(Status::unchanged, {}, std::nullopt, kCursor), kWatch, true},
        {"watch, changed", Page::changed("task-1", "run-1"), kWatch, true},
        {"watch, available without cursor", page(Status::available), kWatch, false},
        {"watch, unchanged without cursor", page(Status::unchanged), kWatch, false},
        {"watch, changed with cursor", page(Status::changed, {}, std::nullopt, kCursor), kWatch, false},
        {"cursor of 63 digits", page(Status::unchanged, {}, std::nullopt, kCursor.substr(1)), kWatch, false},
        {"cursor of 65 digits", page(Status::unchanged, {}, std::nullopt, kCursor + "0"), kWatch, false},
        {"cursor with an upper-case digit", page(Status::unchanged, {}, std::nullopt, "F" + kCursor.substr(1)), kWatch,
         false},
        {"unchanged with an entry", page(Status::unchanged, messages(1), std::nullopt, kCursor), kWatch, false},
        {"changed with an entry", page(Status::changed, messages(1)), kRead, false},
        {"changed with before", page(Status::changed, {}, "p"), kRead, false},
        {"page of another task", Page::changed("task-2", "run-1"), kRead, false},
        {"page of another run", Page::changed("task-1", "run-2"), kWatch, false},
        {"answer to a stop", Page::changed("task-1", "run-1"), command(CompanionCommand::Stop{}), false},
        {"answer to a message", Page::changed("task-1", "run-1"), command(CompanionCommand::Message{"m"}), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(refusal([&] { c.page.validate(c.command); }),
                  c.passes ? std::nullopt : std::optional(AuthCode::invalidPayload));
    }
}

TEST(CompanionTaskThreadPage, WritesAbsentCursorsAsMissingKeys)
{
    const Page changed = Page::changed("task-1", "run-1");
    EXPECT_EQ(json::write(encode(changed)), R"({"messages":[],"runID":"run-1","status":"changed","taskID":"task-1"})");
    EXPECT_EQ(roundTrip(changed), changed);
    const Page full = page(Status::available, messages(2), "p/2", kCursor);
    EXPECT_EQ(roundTrip(full), full);

    const auto read = [](std::string_view text) { return json::decodeAs<Page>(json::parse(text)); };
    EXPECT_EQ(read(R"({"status":"unchanged","taskID":"t","runID":"r","messages":[],"cursor":null})").cursor,
              std::nullopt);
    EXPECT_THROW(read(R"({"status":"stale","taskID":"t","runID":"r","messages":[]})"), json::DecodeError);
    EXPECT_THROW(read(R"({"status":"changed","taskID":"t","runID":"r"})"), json::DecodeError);
    EXPECT_THROW(read(R"({"status":"available","taskID":"t","runID":"r","messages":[{"id":"a","author":"b",)"
                      R"("text":"c","createdAt":"d"}]})"),
                 json::DecodeError);
}

TEST(SignedCompanionThreadPage, SignedBytesSurviveTheWire)
{
    const SignedCompanionThreadPage::Payload payload{.requestID = kCommandId,
                                                     .fingerprint = json::Bytes(32, 0xFF),
                                                     .expiresAt = CompanionDate{787000600.123456789},
                                                     .page = page(Status::available, {message("m/1")}, "p/2")};
    const json::Bytes bytes = SignedCompanionThreadPage::bytes(payload);
    const std::string label("Quillmere companion thread page v2\0", 35);
    ASSERT_EQ(label.size(), 35u);
    EXPECT_EQ(text(bytes).substr(0, 35), label);
    EXPECT_EQ(text(bytes).substr(35),
              R"({"expiresAt":787000600.1234568,"fingerprint":"//////////////////////////////////////////8=",)"
              R"("page":{"before":"p/2","messages":[{"author":"codex","createdAt":"2026-12-14T06:00:00.000Z",)"
              R"("id":"m/1","text":"done","user":false}],"runID":"run-1","status":"available","taskID":"task-1"},)"
              R"("requestID":"C0FFEE00-1234-4ABC-8DEF-0123456789AB"})");

    // Signed by the host, sent with keys in another order, read back: the
    // verifier rebuilds exactly the bytes that were signed.
    const auto hostKey = crypto::Ed25519PrivateKey::generate();
    const auto signature = hostKey.sign(bytes);
    const SignedCompanionThreadPage signedPage{.payload = payload,
                                               .signature = json::Bytes(signature.begin(), signature.end())};
    std::string wire = json::write(encode(signedPage));
    const std::string signaturePart = wire.substr(wire.find(",\"signature\""));
    wire = "{" + signaturePart.substr(1, signaturePart.size() - 2) + ","
           + wire.substr(1, wire.find(",\"signature\"") - 1) + "}";
    ASSERT_EQ(wire.rfind("{\"signature\"", 0), 0u);
    const auto back = json::decodeAs<SignedCompanionThreadPage>(json::parse(wire));
    EXPECT_EQ(back, signedPage);
    EXPECT_EQ(SignedCompanionThreadPage::bytes(back.payload), bytes);
    EXPECT_TRUE(
        crypto::ed25519Verify(hostKey.publicKey(), SignedCompanionThreadPage::bytes(back.payload), back.signature));
}

TEST(CompanionThreadRequests, CarryTheirCommandsParts)
{
    const CompanionAuthenticatedThreadRequest read{.command = kRead, .before = "p", .fingerprint = {}};
    EXPECT_FALSE(read.watchesForChanges());
    EXPECT_EQ(read.after(), std::nullopt);
    const CompanionAuthenticatedThreadRequest watch{.command = kWatch, .before = std::nullopt, .fingerprint = {}};
    EXPECT_TRUE(watch.watchesForChanges());
    EXPECT_EQ(watch.after(), kCursor);

    const CompanionTaskThreadRequest request{.taskID = "task-1",
                                             .runID = "run-1",
                                             .before = std::nullopt,
                                             .generation = 1,
                                             .record = CompanionControlRecord{.id = kCommandId,
                                                                              .workspaceID = kWorkspace,
                                                                              .deviceID = kDevice,
                                                                              .kind = CompanionControlKind::command,
                                                                              .createdAt = kNow,
                                                                              .expiresAt = kNow.addingSeconds(300),
                                                                              .body = {1}},
                                             .fingerprint = json::Bytes(32, 1)};
    EXPECT_EQ(request.id(), kCommandId);
    EXPECT_FALSE(encode(request).contains("before"));
    EXPECT_EQ(roundTrip(request), request);
}

} // namespace coretest
