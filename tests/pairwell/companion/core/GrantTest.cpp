#include "CoreTestSupport.h"

namespace coretest {

namespace {

std::string grantJson(std::string_view scopes, std::string_view extra = "")
{
    return R"({"workspaceID":"6f9619ff-8b86-d011-b42d-00c04fc964ff","deviceID":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427",)"
           R"("accountID":"_5f1a2b3c4d","generation":3,"publicKey":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=",)"
           R"("scopes":)"
           + std::string(scopes) + std::string(extra) + "}";
}

CompanionGrant readGrant(const std::string &text)
{
    return json::decodeAs<CompanionGrant>(json::parse(text));
}

} // namespace

TEST(CompanionGrant, WritesItsFormAndReadsItBack)
{
    CompanionGrant g = grant({CompanionCommandScope::stop, CompanionCommandScope::message});
    g.publicKey.assign(32, 0);
    for (std::size_t i = 0; i < 32; ++i)
        g.publicKey[i] = static_cast<std::uint8_t>(i);
    g.revokedAt = CompanionDate{787000000.125};
    EXPECT_EQ(json::write(encode(g)),
              R"({"accountID":"_5f1a2b3c4d","deviceID":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427","generation":1,)"
              R"("publicKey":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=","revokedAt":787000000.125,)"
              R"("scopes":["message","stop"],"workspaceID":"6F9619FF-8B86-D011-B42D-00C04FC964FF"})");
    EXPECT_EQ(roundTrip(g), g);

    g.revokedAt.reset();
    EXPECT_FALSE(encode(g).contains("revokedAt"));
    EXPECT_EQ(roundTrip(g), g);
}

TEST(CompanionGrant, ReadsScopesAsASet)
{
    const CompanionGrant repeated = readGrant(grantJson(R"(["stop","message","stop"])"));
    EXPECT_EQ(repeated.scopes, (std::set{CompanionCommandScope::stop, CompanionCommandScope::message}));
    EXPECT_EQ(encode(repeated)["scopes"].size(), 2u);
    EXPECT_EQ(readGrant(grantJson(R"(["message","stop"])")), repeated);
    EXPECT_TRUE(readGrant(grantJson("[]")).scopes.empty());

    EXPECT_EQ(readGrant(grantJson("[]", R"(,"revokedAt":null)")).revokedAt, std::nullopt);
    EXPECT_EQ(readGrant(grantJson("[]", R"(,"revokedAt":5.5)")).revokedAt, CompanionDate{5.5});
}

TEST(CompanionGrant, RefusesMalformedGrants)
{
    const char *cases[] = {
        R"(["stop","Message"])", // one letter in the other case
        R"(["stop","read"])",
        R"(["stop",1])",
        R"("stop")",
    };
    for (const char *scopes : cases) {
        SCOPED_TRACE(scopes);
        EXPECT_THROW(readGrant(grantJson(scopes)), json::DecodeError);
    }
    const std::string valid = grantJson("[]");
    const struct
    {
        std::string from, to;
    } edits[] = {
        {R"("generation":3)", R"("generation":"3")"},
        {R"("generation":3)", R"("generation":3.5)"},
        {R"("6f9619ff-8b86-d011-b42d-00c04fc964ff")", R"("6f9619ff8b86d011b42d00c04fc964ff")"},
        {R"(Hh8=")", R"(Hh8")"},
        {R"("accountID":"_5f1a2b3c4d",)", ""},
        {R"("accountID":"_5f1a2b3c4d",)", R"("accountID":null,)"},
    };
    for (const auto &e : edits) {
        std::string text = valid;
        text.replace(text.find(e.from), e.from.size(), e.to);
        SCOPED_TRACE(text);
        EXPECT_THROW(readGrant(text), json::DecodeError);
    }
}

TEST(CompanionGrant, KeepsKeysOfAnyLengthAndComparesEveryField)
{
    for (const std::size_t size : {31u, 33u}) {
        CompanionGrant g = grant();
        g.publicKey.assign(size, 7);
        EXPECT_EQ(roundTrip(g), g);
    }
    const std::string key = encode(grant())["publicKey"];
    EXPECT_EQ(key.size(), 44u);
    EXPECT_EQ(key.back(), '=');
    EXPECT_NE(key[42], '=');

    CompanionGrant revoked = grant();
    revoked.revokedAt = kNow;
    EXPECT_NE(revoked, grant());
    CompanionGrant revokedAgain = grant();
    revokedAgain.revokedAt = kNow;
    EXPECT_EQ(revoked, revokedAgain);
}

TEST(CompanionCommandScope, ReadsExactWireStringsOnly)
{
    for (const auto &[scope, wire] : enumTexts(json::Tag<CompanionCommandScope>{})) {
        EXPECT_EQ(json::valueOf<CompanionCommandScope>(wire), scope);
        EXPECT_EQ(json::textOf(scope), wire);
    }
    EXPECT_EQ(json::valueOf<CompanionCommandScope>("ReadThread"), std::nullopt);
    EXPECT_EQ(json::valueOf<CompanionCommandScope>(""), std::nullopt);
}

} // namespace coretest
