#include "EnrollmentFixtures.h"
#include "pairwell/json/Write.h"

#include <gtest/gtest.h>

using namespace pairwell;
namespace pairwell::test {
using PairingCode = CompanionPairingError::Code;

namespace {

// A code around `json`, the invitation's keys given as text so a test can
// pad or break them.
std::string codeOf(std::string_view json)
{
    std::string body = json::base64Encode(json);
    for (char &c : body)
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    body.erase(body.find_last_not_of('=') + 1);
    return std::string(CompanionPairingCode::kPrefix) + body;
}

std::string invitationJson(const CompanionPairingInvitation &invitation, std::string_view extra = {})
{
    json::Value v = encode(invitation);
    if (!extra.empty())
        v["pad"] = std::string(extra);
    return json::write(v);
}

std::optional<PairingCode> decodeError(std::string_view code, CompanionDate now = kNow, const Uuid &workspace = kWorkspace,
                                std::string_view account = kAccount)
{
    return pairingError([&] { CompanionPairingCode::decode(code, workspace, account, now); });
}

} // namespace

TEST(PairingInvitation, ExpiresFromTheWholeSecondAndDrawsFreshSecrets)
{
    // 1,000.7 s after 1970 gives an expiry 1,300 s after 1970.
    const CompanionDate now{1000.7 - json::kSecondsFrom1970To2001};
    const auto a = CompanionPairingInvitation::make(kWorkspace, kAccount, hostKey(), now);
    const auto b = CompanionPairingInvitation::make(kWorkspace, kAccount, hostKey(), now);
    EXPECT_EQ(a.expiresAt, CompanionDate{1300 - json::kSecondsFrom1970To2001});
    EXPECT_EQ(a.expiresAt, b.expiresAt);
    EXPECT_NE(a.id, b.id);
    EXPECT_NE(a.secret, b.secret);
    EXPECT_EQ(a.secret.size(), 32u);
    EXPECT_EQ(a.hostPublicKey, bytesOf(hostKey().publicKey()));
    EXPECT_EQ((std::pair{a.workspaceID, a.accountID}), (std::pair{kWorkspace, kAccount}));
}

TEST(PairingCode, RoundTripsAnInvitationUntilItExpires)
{
    const auto invitation = CompanionPairingInvitation::make(kWorkspace, kAccount, hostKey(), kNow);
    const std::string code = CompanionPairingCode::encode(invitation);
    EXPECT_TRUE(code.starts_with("quillmere-pair-v2:"));
    EXPECT_EQ(code.find_first_of("+/= "), std::string::npos) << code;

    const CompanionDate times[] = {kNow, invitation.expiresAt.addingSeconds(-0.001)};
    for (const CompanionDate now : times)
        EXPECT_EQ(CompanionPairingCode::decode(code, kWorkspace, kAccount, now), invitation);
    // Blanks of every kind around the code are ignored: space, tab, line
    // breaks, no-break space, line separator, ideographic space.
    const std::string padded = " \t\r\n\u00A0\u2028" + code + "\u3000\n ";
    EXPECT_EQ(CompanionPairingCode::decode(padded, kWorkspace, kAccount, kNow), invitation);
    EXPECT_TRUE(CompanionPairingCode::hasPrefix(padded));
}

TEST(PairingCode, LengthLimitIsNineHundredBytesAfterTrimming)
{
    const auto invitation = fixedInvitation();
    const std::size_t plain = invitationJson(invitation, "x").size();
    // 661 JSON bytes make an 882-character body: 900 bytes with the prefix.
    const std::string at900 = codeOf(invitationJson(invitation, std::string(661 - plain + 1, 'x')));
    const std::string at901 = codeOf(invitationJson(invitation, std::string(662 - plain + 1, 'x')));
    ASSERT_EQ(at900.size(), 900u);
    ASSERT_EQ(at901.size(), 901u);
    EXPECT_EQ(CompanionPairingCode::decode("  " + at900 + "\n", kWorkspace, kAccount, kNow), invitation);
    EXPECT_TRUE(CompanionPairingCode::hasPrefix(at900));
    EXPECT_EQ(decodeError(at901), PairingCode::invalidCode);
    EXPECT_FALSE(CompanionPairingCode::hasPrefix(at901));
}

TEST(PairingCode, RefusesWhatItCannotReadOrMustNotAccept)
{
    const auto good = fixedInvitation();
    const std::string code = codeOf(invitationJson(good));
    auto withSecret = good;
    withSecret.secret.pop_back();
    auto withLongHostKey = good;
    withLongHostKey.hostPublicKey.push_back(0);
    auto shortSecretOtherWorkspace = withSecret;
    shortSecretOtherWorkspace.workspaceID = kDevice;
    json::Value missing = encode(good);
    missing.erase("secret");
    const std::string body = code.substr(CompanionPairingCode::kPrefix.size());

    const struct
    {
        std::string code;
        const char *why;
    } invalid[] = {
        {"quillmere-pair-v2:", "prefix alone"},
        {"QUILLMERE-PAIR-V2:" + body, "prefix in upper case"},
        {"quillmere-pair-v1:" + body, "another prefix"},
        {code.substr(0, 30) + " " + code.substr(30), "space inside"},
        {code + "=", "padding"},
        {"quillmere-pair-v2:ab+c", "standard alphabet plus"},
        {"quillmere-pair-v2:ab/c", "standard alphabet slash"},
        {"quillmere-pair-v2:abcde", "length leaving a remainder of one"},
        {codeOf("not json"), "not JSON"},
        {codeOf(json::write(missing)), "a key missing"},
        {codeOf(R"({"id":7})"), "a wrong type"},
        {codeOf(invitationJson(withSecret)), "31-byte secret"},
        {codeOf(invitationJson(withLongHostKey)), "33-byte host key"},
        {codeOf(invitationJson(shortSecretOtherWorkspace)), "a bad key outranks a wrong workspace"},
    };
    for (const auto &c : invalid) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(decodeError(c.code), PairingCode::invalidCode);
        if (std::string_view(c.why) == "prefix alone") {
            EXPECT_FALSE(CompanionPairingCode::hasPrefix(c.code));
        }
    }

    EXPECT_EQ(decodeError(code, kNow, kDevice), PairingCode::wrongWorkspace);
    EXPECT_EQ(decodeError(code, kNow, kWorkspace, "TEAM/acct"), PairingCode::wrongWorkspace);
    EXPECT_EQ(decodeError(code, good.expiresAt.addingSeconds(10), kWorkspace, "other"), PairingCode::wrongWorkspace)
        << "a wrong account outranks expiry";

    EXPECT_EQ(decodeError(code, good.expiresAt), PairingCode::expired);
    EXPECT_EQ(decodeError(code, good.expiresAt.addingSeconds(-300.5)), PairingCode::expired) << "too far ahead";
    EXPECT_EQ(decodeError(code, good.expiresAt.addingSeconds(-300)), std::nullopt) << "exactly 300 s ahead";
}

TEST(PairingError, DescriptionsAreTheSentencesTheUserReads)
{
    EXPECT_EQ(CompanionPairingError(PairingCode::invalidHostGrant).description(),
              "Quillmere couldn’t verify the computer’s approval.");
    EXPECT_EQ(CompanionPairingError(PairingCode::wrongWorkspace).description(),
              "Use the same workspace and relay account on both devices.");
    EXPECT_EQ(CompanionPairingError(PairingCode::declined).description(), "The computer declined this pairing request.");
}

} // namespace pairwell::test
