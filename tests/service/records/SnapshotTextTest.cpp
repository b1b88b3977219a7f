// The snapshot's text: the direct writer and the value encoder keep the
// bytes the service has always sent, and the fast reader reads them as the
// codec does.
#include "pairwell/json/Write.h"
#include "service/records/FastReply.h"
#include "service/records/RecordFields.h"
#include "tests/service/records/WorkspaceFixture.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <string>

using namespace quillmere;
using pairwell::json::DecodeError;
using pairwell::json::Value;

namespace {

std::string sha256(const std::string &text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        char byte[3];
        std::snprintf(byte, sizeof byte, "%02x", digest[i]);
        hex += byte;
    }
    return hex;
}

// The shape the benchmarks generate.
Workspace generated(int tasks)
{
    return fixtures::generatedWorkspace({.tasks = tasks, .boards = std::max(1, tasks / 100), .runs = tasks / 4});
}

} // namespace

TEST(SnapshotText, BothWritersKeepTheWireBytes)
{
    // What the encoder wrote for these workspaces before the direct writer
    // existed: key order, escapes and number forms included.
    const struct
    {
        int tasks;
        bool escapeSlashes;
        std::size_t size;
        const char *sha256;
    } cases[] = {
        {0, false, 360, "8a0a863b80c76d21fe3002a5834a69dadbcd0b23516fa7968ef3dbb5f5b4906d"},
        {1, true, 994, "569c7c8f2c7dd1ae9add906d24e05c9dbd901c6a5376f24e0ef2aee7e3b3c050"},
        {40, false, 23304, "06c624825c604b075ecf6ac7279e8401abf0fb5373405bb83bdfa1962339042e"},
        {40, true, 23398, "8cc73401aecf6bd100907ea228111621ff4e302b12cb6f4ad4c5d582900a6a35"},
        {1000, false, 575169, "814b3e2513079a760757623a3f66f2e036fc0bb8fe8a933a5e90c3f7f9e5483d"},
        {10000, false, 5823419, "f1727884162db11a9e33782168aff18e84f9917e56b71fe63593bc8436851a50"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tasks);
        const Workspace workspace = generated(c.tasks);
        const pairwell::json::WriteOptions options{.escapeSlashes = c.escapeSlashes};
        std::string direct;
        pairwell::json::writeRecord(direct, workspace, options);
        EXPECT_EQ(direct.size(), c.size);
        EXPECT_EQ(sha256(direct), c.sha256);
        EXPECT_EQ(pairwell::json::write(encode(workspace), options), direct);
    }
}

TEST(SnapshotText, DirectWriterRefusesWhatTheEncoderRefuses)
{
    Workspace workspace = generated(3);
    workspace.tasks[1].title = "bad \xff byte";
    std::string out;
    EXPECT_THROW(pairwell::json::writeRecord(out, workspace), pairwell::json::EncodeError);
    workspace = generated(12);
    workspace.agentRuns[0].usage = AgentRun::Usage{.scope = AgentRun::Usage::Scope::turn,
                                                   .inputTokens = std::nullopt,
                                                   .outputTokens = std::nullopt,
                                                   .contextLimit = std::nullopt,
                                                   .contextUsed = std::nullopt,
                                                   .costEstimateUSD = std::numeric_limits<double>::infinity()};
    EXPECT_THROW(pairwell::json::writeRecord(out, workspace), pairwell::json::EncodeError);
}

TEST(FastReader, ReadsWhatTheCodecReads)
{
    const Workspace original = generated(1000);
    const std::string text = pairwell::json::write(encode(original));
    EXPECT_EQ(decodeFast<Workspace>(text), original);
    // A byte-order mark, repeated keys (the last counts) and unknown keys.
    EXPECT_EQ(decodeFast<Workspace>("\xEF\xBB\xBF" + text), original);
    const std::string repeated = R"({"id":"a","id":"b","boardId":"B","title":"t","notes":"","status":"Done",)"
                                 R"("priority":"None","definitionOfDone":"","commentCount":1.0,"imageCount":0,)"
                                 R"("position":-0,"deleted":false,"revision":3,"createdAt":"c","updatedAt":"u",)"
                                 R"("future":{"deep":[1,{"x":null}]}})";
    const WorkItem item = decodeFast<WorkItem>(repeated);
    EXPECT_EQ(item, pairwell::json::decodeAs<WorkItem>(pairwell::json::parse(repeated)));
    EXPECT_EQ(item.id, "b");
    EXPECT_EQ(item.commentCount, 1);
}

TEST(FastReader, TextItRefusesFailsAsInTheCodec)
{
    const std::string nested = std::string(65, '[') + std::string(65, ']');
    const std::string snapshot = pairwell::json::write(encode(generated(2)));
    std::string bigInteger = snapshot;
    bigInteger.replace(bigInteger.find("\"revision\":") + 11, 1, "18446744073709551616");
    const std::string texts[] = {"", "{", "nul", nested, "1e400", "\"\\ud800\"", bigInteger, snapshot + " x"};
    for (const std::string &text : texts) {
        SCOPED_TRACE(text.substr(0, 40));
        std::optional<DecodeError::Kind> codec;
        try {
            pairwell::json::decodeAs<Workspace>(pairwell::json::parse(text));
        } catch (const DecodeError &e) {
            codec = e.kind();
        }
        ASSERT_TRUE(codec.has_value());
        try {
            decodeFast<Workspace>(text);
            ADD_FAILURE() << "decoded";
        } catch (const DecodeError &e) {
            EXPECT_EQ(e.kind(), *codec);
        }
    }
}

TEST(FastReader, ReadsTheReplyEnvelopeAndItsData)
{
    const Workspace original = generated(5);
    const std::string line = R"({"data":)" + pairwell::json::write(encode(original)) + R"(,"id":"r1"})";
    EXPECT_EQ(FastReply::trailingId(line), "r1");
    FastReply reply(line);
    EXPECT_EQ(reply.data<Workspace>(), original);
    EXPECT_TRUE(reply.wellFormed());
    EXPECT_EQ(reply.envelope(), Value({{"id", "r1"}}));

    for (const char *empty : {R"({"id":"r2"})", R"({"id":"r2","data":null})", R"({"data":{},"data":null,"id":"r2"})"}) {
        SCOPED_TRACE(empty);
        FastReply absent(empty);
        EXPECT_EQ(absent.data<std::optional<Workspace>>(), std::nullopt);
        EXPECT_TRUE(absent.wellFormed());
        EXPECT_THROW(absent.data<Workspace>(), DecodeError);
        EXPECT_EQ(absent.envelope(), Value({{"id", "r2"}}));
    }
    // Lines the codec would not read at all, whatever their data.
    for (const char *broken : {R"({"data":null,"id":"r3")", R"({"data":{"x":[}},"id":"r3"})",
                               "{\"data\":null,\"id\":\"r\xff\"}", R"({"data":null,"id":"r3"} x)"}) {
        SCOPED_TRACE(broken);
        FastReply reply(broken);
        try {
            reply.data<std::optional<Workspace>>();
        } catch (const DecodeError &) {
        }
        EXPECT_FALSE(reply.wellFormed());
    }
    // The reader's guess at the id, checked later against the real one.
    const struct
    {
        const char *line;
        std::optional<std::string_view> id;
    } guesses[] = {
        {R"({"id":"a"})", "a"},
        {R"({"data":{"id":"x"},"id":"b"})", "b"},
        {R"({"id":"a","x":1})", std::nullopt},
        {R"({"id":"a\"b"})", std::nullopt},
        {R"(["id":"a"})", std::nullopt},
    };
    for (const auto &g : guesses)
        EXPECT_EQ(FastReply::trailingId(g.line), g.id) << g.line;
}
