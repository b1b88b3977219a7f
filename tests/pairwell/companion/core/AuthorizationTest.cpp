#include "CoreTestSupport.h"
#include "pairwell/companion/core/CompanionCommandAuthorization.h"
#include "pairwell/companion/core/CompanionSigning.h"

#include <functional>

namespace coretest {
using Command = CompanionCommand;
using Code = CompanionAuthorizationError::Code;
namespace Authorization = CompanionCommandAuthorization;

namespace {

struct Check
{
    Command command = coretest::command();
    std::optional<CompanionGrant> grant = coretest::grant();
    Uuid workspace = kWorkspace;
    std::string account = kAccount;
};

Command::Reply reply(std::optional<bool> allow, std::map<std::string, std::vector<std::string>> choices = {})
{
    return {
        .requestID = "req-1", .requestDigest = json::Bytes(32, 0xAB), .choices = std::move(choices), .allow = allow};
}

CompanionCommandTarget target()
{
    return {.taskID = "task-1",
            .runID = "run-1",
            .taskRevision = 7,
            .requestID = "req-1",
            .requestDigest = json::Bytes(32, 0xAB)};
}

std::string repeatText(std::string_view piece, std::size_t count)
{
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
        out += piece;
    return out;
}

} // namespace

// The ten refusals of `authenticate`, in the order the checks run: each row
// breaks one rule, and the early rows also break later ones to show that the
// first failing rule decides.
TEST(CompanionCommandAuthorization, AuthenticateRefusesInItsStatedOrder)
{
    const struct
    {
        const char *why;
        std::function<void(Check &)> change;
        std::function<void(SignedCompanionCommand &)> tamper;
        std::optional<Code> expected;
    } cases[] = {
        {"a valid stop", [](Check &) {}, nullptr, std::nullopt},
        {"version 1, everything else wrong too",
         [](Check &c) {
             c.command.version = 1;
             c.command.workspaceID = kOtherWorkspace;
             c.grant.reset();
         },
         [](SignedCompanionCommand &s) { s.signature.clear(); }, Code::unsupportedProtocol},
        {"command for workspace B at workspace A, grant for B",
         [](Check &c) {
             c.command.workspaceID = kOtherWorkspace;
             c.grant->workspaceID = kOtherWorkspace;
         },
         nullptr, Code::wrongWorkspace},
        {"no grant", [](Check &c) { c.grant.reset(); }, nullptr, Code::untrustedDevice},
        {"grant of another device", [](Check &c) { c.grant->deviceID = kOtherDevice; }, nullptr, Code::untrustedDevice},
        {"grant of another workspace", [](Check &c) { c.grant->workspaceID = kOtherWorkspace; }, nullptr,
         Code::untrustedDevice},
        {"grant under another account", [](Check &c) { c.account = "_other"; }, nullptr, Code::untrustedDevice},
        {"revoked grant of the same generation", [](Check &c) { c.grant->revokedAt = kNow; }, nullptr,
         Code::revokedDevice},
        {"grant generation 2, command generation 1", [](Check &c) { c.grant->generation = 2; }, nullptr,
         Code::revokedDevice},
        {"approval under a grant that may only answer",
         [](Check &c) {
             c.command.operation = Command::Answer{reply(true)};
             c.grant->scopes = {CompanionCommandScope::answer};
         },
         nullptr, Code::scopeDenied},
        {"empty scope set", [](Check &c) { c.grant->scopes.clear(); }, nullptr, Code::scopeDenied},
        {"watch with readThread alone",
         [](Check &c) {
             c.command.operation = Command::WatchThread{};
             c.grant->scopes = {CompanionCommandScope::readThread};
         },
         nullptr, std::nullopt},
        {"expired command: not this check's business", [](Check &c) { c.command.expiresAt = CompanionDate{1}; },
         nullptr, std::nullopt},
        {"31-byte grant key", [](Check &c) { c.grant->publicKey.pop_back(); }, nullptr, Code::invalidSignature},
        {"33-byte grant key", [](Check &c) { c.grant->publicKey.push_back(0); }, nullptr, Code::invalidSignature},
        {"63-byte signature", nullptr, [](SignedCompanionCommand &s) { s.signature.pop_back(); },
         Code::invalidSignature},
        {"one signature bit", nullptr, [](SignedCompanionCommand &s) { s.signature[10] ^= 0x20; },
         Code::invalidSignature},
        {"a field changed after signing", nullptr, [](SignedCompanionCommand &s) { s.command.expectedTaskRevision++; },
         Code::invalidSignature},
        {"a fraction of a millisecond later", nullptr,
         [](SignedCompanionCommand &s) { s.command.expiresAt = s.command.expiresAt.addingSeconds(1e-6); },
         Code::invalidSignature},
        {"signed over the wire form", nullptr,
         [](SignedCompanionCommand &s) {
             std::string bytes(kCompanionCommandLabel);
             bytes += json::write(encode(s.command));
             const auto signature = deviceKey().sign(crypto::view(bytes));
             s.signature.assign(signature.begin(), signature.end());
         },
         Code::invalidSignature},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        Check check;
        if (c.change)
            c.change(check);
        SignedCompanionCommand signedCommand{.command = check.command, .signature = json::Bytes(64, 0)};
        if (check.command.version == 2)
            signedCommand = SignedCompanionCommand::sign(check.command, deviceKey());
        if (c.tamper)
            c.tamper(signedCommand);
        EXPECT_EQ(
            refusal([&] { Authorization::authenticate(signedCommand, check.grant, check.workspace, check.account); }),
            c.expected);
    }
}

TEST(CompanionCommandAuthorization, OversizedCommandsFailBeforeTheSignature)
{
    const std::size_t base = command(Command::Message{""}).signedPayload().size() - 31;
    const Command over = command(Command::Message{std::string(32769 - base, 'x')});
    const SignedCompanionCommand signedCommand{.command = over, .signature = json::Bytes(64, 0)};
    EXPECT_EQ(refusal([&] { Authorization::authenticate(signedCommand, grant(), kWorkspace, kAccount); }),
              Code::invalidPayload);
}

TEST(CompanionCommandAuthorization, FingerprintIsTheDigestOfLabelAndSigningJson)
{
    const Command c = command(Command::Message{"hello"});
    const SignedCompanionCommand signedCommand = SignedCompanionCommand::sign(c, deviceKey());
    const json::Bytes first = Authorization::authenticate(signedCommand, grant(), kWorkspace, kAccount);
    const auto digest = crypto::sha256(c.signedPayload());
    EXPECT_EQ(first, json::Bytes(digest.begin(), digest.end()));
    EXPECT_EQ(Authorization::authenticate(roundTrip(signedCommand), grant(), kWorkspace, kAccount), first);
}

TEST(CompanionCommandAuthorization, ValidateCurrentChecksTimeTargetAndBounds)
{
    const std::string hex64 = repeatText("0123456789abcdef", 4);
    const std::string flag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"; // one character, two regional indicators
    const std::string accented = "e\xCC\x81";                    // e + combining acute: one character
    const auto choices = [](std::size_t questions, std::size_t picks, const std::string &text) {
        std::map<std::string, std::vector<std::string>> out;
        for (std::size_t q = 0; q < questions; ++q)
            out[std::to_string(q) + text.substr(std::to_string(q).size())] = std::vector<std::string>(picks, text);
        return out;
    };
    const std::string id150 = std::string(150, 'i');

    const struct
    {
        const char *why;
        std::function<void(Command &, CompanionCommandTarget &, CompanionDate &)> change;
        std::optional<Code> expected;
    } cases[] = {
        {"a stop in time", [](auto &, auto &, auto &) {}, std::nullopt},
        {"expires now", [](Command &c, auto &, CompanionDate &now) { now = c.expiresAt; }, Code::expired},
        {"expires in exactly a day",
         [](Command &c, auto &, CompanionDate &now) { c.expiresAt = now.addingSeconds(86400); }, std::nullopt},
        {"expires in a day and a millisecond",
         [](Command &c, auto &, CompanionDate &now) { c.expiresAt = now.addingSeconds(86400.001); }, Code::expired},
        {"expired and stale: time first",
         [](Command &c, CompanionCommandTarget &t, CompanionDate &now) {
             now = c.expiresAt.addingSeconds(1);
             t.runID = "other";
         },
         Code::expired},
        {"another run", [](auto &, CompanionCommandTarget &t, auto &) { t.runID = "run-2"; }, Code::staleTask},
        {"another task", [](auto &, CompanionCommandTarget &t, auto &) { t.taskID = "task-2"; }, Code::staleTask},
        {"revision one lower", [](auto &, CompanionCommandTarget &t, auto &) { t.taskRevision = 6; }, Code::staleTask},
        {"stale message",
         [](Command &c, CompanionCommandTarget &t, auto &) {
             c.operation = Command::Message{"   "};
             t.taskRevision = 8;
         },
         Code::staleTask},

        {"blank message", [](Command &c, auto &, auto &) { c.operation = Command::Message{" \t\r\n\u2028\u00A0"}; },
         Code::invalidPayload},
        {"10,000 units in 5,000 astral characters",
         [](Command &c, auto &, auto &) { c.operation = Command::Message{repeatText("\xF0\x9F\x98\x80", 5000)}; },
         std::nullopt},
        {"10,001 units counting a trailing space",
         [](Command &c, auto &, auto &) { c.operation = Command::Message{std::string(10000, 'm') + " "}; },
         Code::invalidPayload},

        {"answer with nothing pending",
         [](Command &c, CompanionCommandTarget &t, auto &) {
             c.operation = Command::Answer{reply(std::nullopt, {{"q", {"a"}}})};
             t.requestID.reset();
         },
         Code::staleRequest},
        {"answer to another request",
         [](Command &c, CompanionCommandTarget &t, auto &) {
             c.operation = Command::Answer{reply(std::nullopt, {{"q", {"a"}}})};
             t.requestID = "req-2";
         },
         Code::staleRequest},
        {"31-byte digest, target digest absent",
         [](Command &c, CompanionCommandTarget &t, auto &) {
             auto r = reply(std::nullopt, {{"q", {"a"}}});
             r.requestDigest.pop_back();
             c.operation = Command::Answer{r};
             t.requestDigest.reset();
         },
         Code::staleRequest},
        {"33-byte digest",
         [](Command &c, auto &, auto &) {
             auto r = reply(std::nullopt, {{"q", {"a"}}});
             r.requestDigest.push_back(0xAB);
             c.operation = Command::Answer{r};
         },
         Code::staleRequest},
        {"target without a digest",
         [](Command &c, CompanionCommandTarget &t, auto &) {
             c.operation = Command::Answer{reply(std::nullopt, {{"q", {"a"}}})};
             t.requestDigest.reset();
         },
         Code::staleRequest},
        {"digest differs in one byte",
         [](Command &c, CompanionCommandTarget &t, auto &) {
             c.operation = Command::Answer{reply(std::nullopt, {{"q", {"a"}}})};
             (*t.requestDigest)[31] = 0;
         },
         Code::staleRequest},
        {"answer without entries",
         [](Command &c, auto &, auto &) { c.operation = Command::Answer{reply(std::nullopt)}; }, Code::invalidPayload},
        {"8 questions of 150 characters with 12 choices of 150",
         [&](Command &c, auto &, auto &) { c.operation = Command::Answer{reply(std::nullopt, choices(8, 12, id150))}; },
         std::nullopt},
        {"9 questions",
         [&](Command &c, auto &, auto &) { c.operation = Command::Answer{reply(std::nullopt, choices(9, 1, "q"))}; },
         Code::invalidPayload},
        {"empty question id",
         [](Command &c, auto &, auto &) {
             c.operation = Command::Answer{reply(std::nullopt, {{"", {"a"}}})};
         },
         Code::invalidPayload},
        {"question id of 151 characters",
         [](Command &c, auto &, auto &) {
             c.operation = Command::Answer{reply(std::nullopt, {{std::string(151, 'q'), {"a"}}})};
         },
         Code::invalidPayload},
        {"150 accented characters, and 150 flags as a choice",
         [&](Command &c, auto &, auto &) {
             c.operation = Command::Answer{reply(std::nullopt, {{repeatText(accented, 150), {repeatText(flag, 150)}}})};
         },
         std::nullopt},
        {"151 flags",
         [&](Command &c, auto &, auto &) {
             c.operation = Command::Answer{reply(std::nullopt, {{"q", {repeatText(flag, 151)}}})};
         },
         Code::invalidPayload},
        {"empty choice list",
         [](Command &c, auto &, auto &) {
             c.operation = Command::Answer{reply(std::nullopt, {{"q", {}}})};
         },
         Code::invalidPayload},
        {"13 choices",
         [&](Command &c, auto &, auto &) { c.operation = Command::Answer{reply(std::nullopt, choices(1, 13, "a"))}; },
         Code::invalidPayload},
        {"empty choice",
         [](Command &c, auto &, auto &) {
             c.operation = Command::Answer{reply(std::nullopt, {{"q", {"a", ""}}})};
         },
         Code::invalidPayload},
        {"allow with an empty map", [](Command &c, auto &, auto &) { c.operation = Command::Answer{reply(true)}; },
         std::nullopt},
        {"deny with an empty map", [](Command &c, auto &, auto &) { c.operation = Command::Answer{reply(false)}; },
         std::nullopt},
        {"deny with an entry",
         [](Command &c, auto &, auto &) {
             c.operation = Command::Answer{reply(false, {{"q", {"a"}}})};
         },
         Code::invalidPayload},

        {"read without before", [](Command &c, auto &, auto &) { c.operation = Command::ReadThread{}; }, std::nullopt},
        {"read with empty before", [](Command &c, auto &, auto &) { c.operation = Command::ReadThread{""}; },
         Code::invalidPayload},
        {"read with 240 bytes in 80 three-byte characters",
         [](Command &c, auto &, auto &) { c.operation = Command::ReadThread{repeatText("\xE2\x82\xAC", 80)}; },
         std::nullopt},
        {"read with 243 bytes in 81 three-byte characters",
         [](Command &c, auto &, auto &) { c.operation = Command::ReadThread{repeatText("\xE2\x82\xAC", 81)}; },
         Code::invalidPayload},
        {"watch without after", [](Command &c, auto &, auto &) { c.operation = Command::WatchThread{}; }, std::nullopt},
        {"watch with a cursor", [&](Command &c, auto &, auto &) { c.operation = Command::WatchThread{hex64}; },
         std::nullopt},
        {"watch with 63 digits",
         [&](Command &c, auto &, auto &) { c.operation = Command::WatchThread{hex64.substr(1)}; },
         Code::invalidPayload},
        {"watch with 65 digits", [&](Command &c, auto &, auto &) { c.operation = Command::WatchThread{hex64 + "0"}; },
         Code::invalidPayload},
        {"watch with an upper-case digit",
         [&](Command &c, auto &, auto &) { c.operation = Command::WatchThread{"A" + hex64.substr(1)}; },
         Code::invalidPayload},
        {"watch with empty after", [](Command &c, auto &, auto &) { c.operation = Command::WatchThread{""}; },
         Code::invalidPayload},
        {"council request for its run",
         [](Command &c, auto &t, auto &) {
             c.runID = t.runID = "latest";
             c.operation = Command::Council{{.action = CompanionCouncilCommand::Action::status,
                                             .draft = std::nullopt,
                                             .fingerprint = std::nullopt,
                                             .adviser = std::nullopt,
                                             .attempt = std::nullopt}};
         },
         std::nullopt},
        {"council request that does not fit its run",
         [](Command &c, auto &, auto &) {
             c.operation = Command::Council{{.action = CompanionCouncilCommand::Action::advice,
                                             .draft = std::nullopt,
                                             .fingerprint = std::nullopt,
                                             .adviser = "codex",
                                             .attempt = std::nullopt}};
         },
         Code::invalidPayload},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        Command cmd = command();
        CompanionCommandTarget t = target();
        CompanionDate now = kNow;
        c.change(cmd, t, now);
        EXPECT_EQ(refusal([&] { Authorization::validateCurrent(cmd, t, now); }), c.expected);
    }
}

TEST(CompanionCommandAuthorization, ThreadCursorsAreLowerCaseSha256Hex)
{
    const std::string digest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
    EXPECT_TRUE(Authorization::isThreadCursor(digest));
    EXPECT_FALSE(Authorization::isThreadCursor("9F86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"));
    EXPECT_FALSE(Authorization::isThreadCursor(digest.substr(1) + "g"));
    EXPECT_FALSE(Authorization::isThreadCursor(""));
}

} // namespace coretest
