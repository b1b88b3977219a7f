#include "service/records/TaskWork.h"

#include "pairwell/json/Write.h"
#include "tests/service/records/BothReaders.h"

#include <functional>
#include <gtest/gtest.h>

using namespace quillmere;
using pairwell::json::decodeAs;
using pairwell::json::DecodeError;
using pairwell::json::parse;
using quillmere::test::expectGolden;

TEST(TaskWorkRecords, GoldenFormsRoundTrip)
{
    const struct
    {
        const char *why;
        std::function<void()> check;
    } cases[] = {
        {"changes",
         [] {
             expectGolden<TaskChangesResult>(
                 R"({"added":3,"base":"0123456789","deleted":1,"diff":"diff --git a\/a b\/a\n","files":[{"added":3,"binary":false,"deleted":1,"path":"a","status":"modified"},{"added":0,"binary":true,"deleted":0,"path":"i.png","status":"added"}],"folder":"\/w\/site","repository":true,"truncated":false})");
         }},
        {"changes outside a repository",
         [] {
             expectGolden<TaskChangesResult>(
                 R"({"added":0,"deleted":0,"diff":"","files":[],"repository":false,"truncated":false})");
         }},
        {"logs",
         [] {
             expectGolden<TaskLogsResult>(
                 R"({"log":{"error":"unreadable","path":"\/p\/agent.log","text":"","truncated":true},"output":[{"createdAt":"2026-01-02T03:04:05.006Z","text":"5 passing\n","title":"npm test"}]})");
         }},
        {"logs without a file", [] { expectGolden<TaskLogsResult>(R"({"output":[]})"); }},
        {"commit preview",
         [] {
             expectGolden<CommitPreview>(
                 R"({"changes":[{"path":"a b.txt","status":"A"},{"path":"-x","status":"D"}],"fingerprint":"f","head":"h","previous":"p","ref":"quillmere\/task-1","repository":"~\/w"})");
         }},
        {"commit receipt", [] { expectGolden<CommitReceipt>(R"({"commit":"abc"})"); }},
        {"push preview",
         [] {
             expectGolden<PushPreview>(
                 R"({"commit":"c","fingerprint":"f","ref":"b","remote":"https:\/\/example.com\/r.git","repository":"~\/w"})");
         }},
        {"pull receipt",
         [] {
             expectGolden<PullReceipt>(
                 R"({"draft":true,"number":12345,"url":"https:\/\/github.com\/o\/n\/pull\/12345"})");
         }},
        {"pull preview",
         [] {
             expectGolden<PullPreview>(
                 R"({"base":"main","baseCommit":"b","branch":"quillmere\/task-1","commit":"c","credentialSource":"bitwarden","existing":{"draft":false,"number":7,"url":"https:\/\/github.com\/o\/n\/pull\/7"},"fingerprint":"f","github":"o\/n"})");
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        c.check();
    }
}

TEST(TaskWorkRecords, DecodeStrictly)
{
    // Absent and null read alike where a key is optional.
    EXPECT_FALSE(decodeAs<CommitPreview>(
                     parse(R"({"repository":"r","ref":"b","fingerprint":"f","previous":null,"head":"h","changes":[]})"))
                     .previous);
    EXPECT_FALSE(
        decodeAs<PullPreview>(
            parse(
                R"({"github":"o/n","branch":"b","base":"m","baseCommit":"1","commit":"2","fingerprint":"f","existing":null})"))
            .existing);

    const struct
    {
        const char *why;
        std::function<void()> decode;
    } failing[] = {
        {"changes without truncated",
         [] {
             decodeAs<TaskChangesResult>(parse(R"({"repository":true,"files":[],"added":0,"deleted":0,"diff":""})"));
         }},
        {"a file without binary",
         [] {
             decodeAs<TaskChangesResult>(parse(
                 R"({"repository":true,"files":[{"path":"a","status":"added","added":1,"deleted":0}],"added":1,"deleted":0,"diff":"","truncated":false})"));
         }},
        {"an output entry without createdAt",
         [] { decodeAs<TaskLogsResult>(parse(R"({"output":[{"title":"t","text":""}]})")); }},
        {"a log whose truncated is text",
         [] { decodeAs<TaskLogsResult>(parse(R"({"output":[],"log":{"path":"p","text":"","truncated":"yes"}})")); }},
        {"a commit preview without changes",
         [] { decodeAs<CommitPreview>(parse(R"({"repository":"r","ref":"b","fingerprint":"f","head":"h"})")); }},
        {"a push preview without fingerprint",
         [] { decodeAs<PushPreview>(parse(R"({"repository":"r","remote":"o","ref":"b","commit":"c"})")); }},
        {"a receipt whose commit is a number", [] { decodeAs<CommitReceipt>(parse(R"({"commit":7})")); }},
        {"a pull request number with a fraction",
         [] { decodeAs<PullReceipt>(parse(R"({"number":1.5,"url":"https://github.com/o/n/pull/1","draft":true})")); }},
        {"an existing pull request whose url is no URL",
         [] {
             decodeAs<PullPreview>(parse(
                 R"({"github":"o/n","branch":"b","base":"m","baseCommit":"1","commit":"2","fingerprint":"f","existing":{"number":1,"url":"not a url","draft":true}})"));
         }},
    };
    for (const auto &c : failing) {
        SCOPED_TRACE(c.why);
        EXPECT_THROW(c.decode(), DecodeError);
    }
}

TEST(TaskWorkRecords, UrlShape)
{
    const struct
    {
        const char *text;
        bool url;
    } cases[] = {
        {"https://github.com/o/n/pull/7", true},
        {"http://127.0.0.1:3000/a?b=c#d", true},
        {"mailto:someone@example.com", true},
        {"https://example.com/a%20b", true},
        {"", false},
        {"github.com/o/n", false},
        {"://x", false},
        {"1http://x", false},
        {"https://example.com/a b", false},
        {"https://example.com/%zz", false},
        {"https://example.com/%2", false},
        {"https://exa\nmple.com", false},
        {"https://example.com/<script>", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isUrlText(c.text), c.url);
    }
}
