#include "pairwell/companion/cloud/RelaySeal.h"

#include "pairwell/companion/cloud/SealedRelayDatabase.h"
#include "pairwell/json/Write.h"
#include "tests/pairwell/companion/cloud/CloudTestSupport.h"

#include <QTemporaryDir>

#include <fstream>
#include <gtest/gtest.h>

using namespace pairwell;
using namespace quillmere::test;

namespace {

RelayKey key(std::uint32_t generation, std::uint8_t fill)
{
    return {generation, crypto::SecretBytes(crypto::Bytes(32, fill))};
}

const Uuid kAccountId = *Uuid::parse("6F1A2B3C-4D5E-4F60-8172-93A4B5C6D7E8");
constexpr RelaySealPlace kPlace{"QuillmereSync", "request-X", "receipt"};

void writeFile(const std::filesystem::path &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

TEST(RelaySeal, OpensOnlyInItsOwnPlaceUnderAKnownGeneration)
{
    const RelaySeal seal(kAccountId, {key(2, 0x22), key(1, 0x11)});
    const std::string text = "{\"s\":\"hello\"}";
    const json::Bytes sealed = seal.seal(kPlace, crypto::view(text));
    ASSERT_EQ(sealed.size(), kRelaySealOverhead + text.size());
    EXPECT_EQ(sealed[0], 1);
    EXPECT_EQ((json::Bytes{sealed.begin() + 1, sealed.begin() + 5}), (json::Bytes{0, 0, 0, 2}));
    const auto opened = seal.open(kPlace, sealed);
    ASSERT_TRUE(opened);
    EXPECT_EQ(std::string(opened->bytes().begin(), opened->bytes().end()), text);

    const RelaySeal previous(kAccountId, {key(1, 0x11)});
    EXPECT_TRUE(seal.open(kPlace, previous.seal(kPlace, crypto::view(text)))) << "the previous generation opens";

    const auto tampered = [&](std::size_t at) {
        json::Bytes copy = sealed;
        copy[at] ^= 1;
        return copy;
    };
    const struct
    {
        const char *why;
        RelaySealPlace place;
        json::Bytes bytes;
    } refused[] = {
        {"a byte of ciphertext", kPlace, tampered(kRelaySealHeaderSize)},
        {"a byte of the tag", kPlace, tampered(sealed.size() - 1)},
        {"the generation", kPlace, tampered(4)},
        {"another record", {"QuillmereSync", "request-Y", "receipt"}, sealed},
        {"another field", {"QuillmereSync", "request-X", "payload"}, sealed},
        {"another type", {"QuillmereControlV2", "request-X", "receipt"}, sealed},
        {"truncated", kPlace, json::Bytes(sealed.begin(), sealed.begin() + kRelaySealOverhead - 1)},
    };
    for (const auto &r : refused)
        EXPECT_FALSE(seal.open(r.place, r.bytes)) << r.why;
    EXPECT_FALSE(RelaySeal(kAccountId, {key(3, 0x33)}).open(kPlace, sealed)) << "an unknown generation";
    EXPECT_FALSE(RelaySeal(*Uuid::parse("00000000-0000-4000-8000-000000000000"), {key(2, 0x22)}).open(kPlace, sealed))
        << "another account";
}

TEST(RelaySeal, SealsFilesWholeAndLeavesNothingThatFailsItsTag)
{
    QTemporaryDir dir;
    const std::filesystem::path folder = dir.path().toStdString();
    const RelaySeal seal(kAccountId, {key(1, 0x11)});
    for (const std::size_t size : {std::size_t{0}, std::size_t{5}, std::size_t{(1 << 20) + 7}}) {
        SCOPED_TRACE(size);
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(i * 31);
        writeFile(folder / "plain", bytes);
        seal.sealFile(kPlace, folder / "plain", folder / "sealed");
        EXPECT_EQ(std::filesystem::file_size(folder / "sealed"), size + kRelaySealOverhead);
        ASSERT_TRUE(seal.openFile(kPlace, folder / "sealed", folder / "opened"));
        EXPECT_EQ(readFile(folder / "opened"), bytes);

        std::string sealed = readFile(folder / "sealed");
        sealed[sealed.size() / 2 + 10] ^= 1;
        writeFile(folder / "sealed", sealed);
        std::filesystem::remove(folder / "opened");
        EXPECT_FALSE(seal.openFile(kPlace, folder / "sealed", folder / "opened"));
        EXPECT_FALSE(std::filesystem::exists(folder / "opened"));
    }
}

TEST(RelaySeal, NamesFilesByAKeyedDigest)
{
    const std::string digest(64, 'a');
    const std::string name = RelaySeal(kAccountId, {key(1, 0x11)}).fileDigestName(digest);
    EXPECT_EQ(name.size(), 64u);
    EXPECT_NE(name, digest);
    EXPECT_EQ(RelaySeal(kAccountId, {key(1, 0x11)}).fileDigestName(digest), name);
    EXPECT_NE(RelaySeal(kAccountId, {key(2, 0x22)}).fileDigestName(digest), name) << "a new key, new names";
}

TEST(RelaySealedValue, ReadsOnlyTheFourTypedForms)
{
    const RelayValue values[] = {std::string("a/b"), std::int64_t{-7}, CompanionDate{12.5}, json::Bytes{0, 255}};
    for (const RelayValue &v : values) {
        const json::Bytes bytes = encodeSealedValue(v);
        EXPECT_EQ(decodeSealedValue(bytes), v);
    }
    for (const std::string text : {"", "[]", "{}", R"({"s":1})", R"({"i":"1"})", R"({"i":1.5})", R"({"b":"!"})",
                                   R"({"s":"a","i":1})", R"({"x":1})", "{\"s\":\"a\""}) {
        EXPECT_FALSE(decodeSealedValue(crypto::view(text))) << text;
    }
}

TEST(SealedRelay, TakesOnlyAZoneOfItsOwnAccount)
{
    QTemporaryDir dir;
    const std::filesystem::path folder = dir.path().toStdString();
    const Uuid other = *Uuid::parse("00000000-0000-4000-8000-000000000000");
    const struct
    {
        const char *why;
        Uuid sealedBy;
        Uuid named;
        bool taken;
    } cases[] = {
        {"its own", kAccountId, kAccountId, true},
        {"one that opens but names another account", kAccountId, other, false},
        {"one sealed for another account", other, other, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        const auto store = std::make_shared<FakeRelayDatabase>();
        const auto writer = std::make_shared<SealedRelayDatabase>(store, RelaySeal(c.sealedBy, {key(1, 0x11)}),
                                                                  SealedRelayDatabase::Role::computer, folder);
        RelayRecord zone =
            RelayRecord::make(std::string(SealedRelayDatabase::kZoneType), std::string(SealedRelayDatabase::kZoneName));
        const json::Value named = {{"account", c.named.text()}, {"instance", Uuid::generate().text()}};
        zone.set("zone", json::write(named));
        await(writer->save(std::move(zone)));

        const auto reader = std::make_shared<SealedRelayDatabase>(store, RelaySeal(kAccountId, {key(1, 0x11)}),
                                                                  SealedRelayDatabase::Role::computer, folder);
        if (c.taken)
            EXPECT_NO_THROW(await(reader->lookUpZone()));
        else
            EXPECT_EQ(cloudError(reader->lookUpZone()), CompanionCloudError::Code::invalidRecord);
    }
}
