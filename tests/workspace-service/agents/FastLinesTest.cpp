// The fast road for an agent's frequent lines against the full parse: the
// same lines read by two adapters, one with the fast road and one without,
// must give the same signals, writes and verdicts, line by line and read in
// one go, hostile lines included. The frequent shapes must take the fast
// road, or the comparison would hold by never taking it.
#include "tests/workspace-service/agents/AdapterTesting.h"
#include "workspace-service/agents/AgentAdapter.h"

#include <gtest/gtest.h>

namespace quillmere::agents {
namespace {

using namespace test;

struct Case
{
    const char *name;
    Agent agent;
    // Lines as the agent writes them, without their newline.
    std::vector<std::string> lines;
    // How many of them the fast road must take.
    std::size_t fast;
};

std::string deep(std::size_t levels)
{
    return std::string(levels, '[') + std::string(levels, ']');
}

const std::vector<Case> &cases()
{
    const std::string bash = R"({"type":"tool_use","id":"tool-1","name":"Bash","input":{"command":"make -j4\nmake test","run_in_background":false}})";
    static const std::vector<Case> all{
        {"claude replies, thinks and runs commands",
         Agent::claude,
         {R"({"type":"system","subtype":"init","session_id":"s-1"})",
          R"({"type":"assistant","message":{"id":"m1","model":"claude","content":[{"type":"text","text":"Looking."},{"type":"thinking","thinking":"Hm \u00e9\ud83d\ude00"}],"usage":{"input_tokens":12,"cache_read_input_tokens":3,"cache_creation_input_tokens":0,"output_tokens":7,"service_tier":"standard"}},"parent_tool_use_id":null,"session_id":"s-1"})",
          R"({"type":"assistant","message":{"id":"m1","model":"claude","content":[{"type":"text","text":"More \"quoted\" text\\"}]},"parent_tool_use_id":null})",
          R"({"type":"assistant","message":{"id":"m2","content":[)" + bash + R"(],"usage":{"input_tokens":1}}})",
          R"({"type":"user","message":{"role":"user","content":[{"tool_use_id":"tool-1","type":"tool_result","content":"ok\nall 12 passed","is_error":false}]},"tool_use_result":{"stdout":"ok","stderr":"","interrupted":false}})",
          R"({"type":"assistant","message":{"id":"m3","content":[{"type":"tool_use","id":"tool-2","name":"Bash","input":{"command":"sleep 100","run_in_background":true}}]},"parent_tool_use_id":"agent-1"})",
          R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"tool-2","is_error":true,"content":[{"type":"text","text":"first"},{"type":"image","source":{}},{"type":"text","text":"second"},{"type":"text"}]}]},"parent_tool_use_id":"agent-1"})",
          R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"tool-2","content":{"not":"a list"}},{"type":"tool_result","tool_use_id":"never-asked","content":"x"}]}})",
          R"({"type":"user","message":{"role":"user","content":"a replayed message"}})",
          R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"text":"x"}}})",
          // As deep as a line may nest.
          R"({"type":"stream_event","event":)" + deep(kMaxLineDepth - 1) + "}",
          R"( { "message" : { "content" : [ { "text" : "spaced" , "type" : "text" } ] , "id" : "m4" } , "type" : "assistant" } )",
          "\xEF\xBB\xBF" R"({"type":"assistant","message":{"id":"m5","content":[{"type":"text","text":"after a byte-order mark"}]}})",
          R"({"typ\u0065":"assistant","message":{"id":"m6","model":"<synthetic>","content":[],"usage":{}}})",
          R"({"type":"assistant","message":{"id":"m7","content":"not a list","usage":null},"parent_tool_use_id":5})",
          R"({"type":"assistant","message":{"id":"m8","content":[1,"two",null,{"type":7}]},"huge":1e999,"tiny":-1e-999})",
          R"({"type":"result","subtype":"success","is_error":false,"result":"Done."})"},
         15},
        {"claude lines the fast road leaves to the full parse",
         Agent::claude,
         {R"({"type":"system","subtype":"api_retry","error":"overloaded"})",
          // A tool that is not a command reads its whole input (its result
          // is read on the fast road).
          R"({"type":"assistant","message":{"id":"m1","content":[{"type":"tool_use","id":"t-read","name":"Read","input":{"file_path":"/a.cpp","limit":[1,2]}}]}})",
          R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t-read","content":"int main() {}"}]}})",
          // A lone surrogate, as Node writes half an emoji: U+FFFD.
          R"({"type":"assistant","message":{"id":"m2","content":[{"type":"text","text":"half \ud83d an emoji"}]}})",
          // A key twice: the last one counts.
          R"({"type":"assistant","type":"user","message":{"id":"m3","content":[{"type":"text","text":"which?"}]}})",
          R"({"type":"assistant","message":{"id":"m4","content":[{"type":"text","text":"a","text":"b"}]}})",
          // Numbers the codec reads as doubles, or not at all.
          R"({"type":"assistant","message":{"id":"m5","content":[],"usage":{"input_tokens":1.5,"output_tokens":99999999999999999999}}})",
          R"({"type":"assistant","message":{"id":"m6","content":[],"usage":{"input_tokens":1e999}}})",
          R"({"type":"assistant","message":"not an object"})",
          R"({"type":"assistant","message":{"id":"m7","content":[{"type":"text","text":"deep)" + deep(600) + R"("}]},"deep":)" + deep(300) + "}",
          R"({"type":"stream_event","event":)" + deep(kMaxLineDepth) + "}",
          R"({"type":"assistant","message":{"id":"m8","content":[{"type":"text","text":"invalid )" "\xC3\x28" R"( bytes"}]}})",
          R"({"type":"assistant","message":{"id":"m9","content":[]}} trailing)",
          R"([{"type":"assistant"}])",
          R"({"type":"assistant","message":{"id":"m10","content":[{"type":"text","text":"a control)" "\x01" R"( byte"}]}})",
          R"({"type":"assistant","message":{"id":"m11","content":[{"type":"text","text":"cut)"},
         1},
        {"codex streams output and a reply, and starts and completes items",
         Agent::codex,
         {R"({"method":"error","params":{"willRetry":true,"error":{"message":"overloaded"}}})",
          R"({"method":"item/started","params":{"item":{"type":"commandExecution","id":"call-1","command":"make"}}})",
          R"({"method":"item/commandExecution/outputDelta","params":{"threadId":"t","turnId":"u","itemId":"call-1","delta":"compiling \"a.c\"\n"}})",
          R"({"method":"item/commandExecution/outputDelta","params":{"itemId":"call-1","delta":"linking \u00e9\n"}})",
          R"({"params":{"delta":"key order","itemId":"call-1"},"method":"item/commandExecution/outputDelta"})",
          R"({"method":"item/agentMessage/delta","params":{"itemId":"msg-1","delta":"Hello"}})",
          R"({"method":"item/agentMessage/delta","params":{"itemId":"msg-1","delta":7}})",
          R"({"method":"item/agentMessage/delta","params":{"itemId":3,"delta":"no id"}})",
          R"({"method":"item/agentMessage/delta"})",
          R"({"id":9,"method":"item/commandExecution/outputDelta","params":{"itemId":"call-1","delta":"with an id"}})",
          R"({"method":"item/commandExecution/outputDelta","params":{"itemId":"call-1","delta":"half \ud83d"}})",
          R"({"method":"item/commandExecution/outputDelta","params":"not an object"})",
          R"({"method":"item/commandExecution/outputDelta","params":{"itemId":"call-1","delta":"x","delta":"y"}})",
          R"({"method":"item/commandExecution/outputDelta","params":{"itemId":"call-1","delta":"bad )" "\xFF" R"("}})",
          R"({"method":"item/completed","params":{"item":{"type":"commandExecution","id":"call-1","command":"make","exitCode":0,"status":"completed"}}})",
          R"({"method":"item/completed","params":{"item":{"type":"commandExecution","id":"call-2","command":"ls\n-l","aggregatedOutput":"a\nb \"c\"","exitCode":2,"status":"failed"}}})",
          R"({"method":"item/started","params":{"threadId":"t","item":{"type":"agentMessage","id":"msg-2","text":""}}})",
          R"({"method":"item/completed","params":{"item":{"text":"Done \u00e9","id":"msg-2","type":"agentMessage"}}})",
          R"({"method":"item/completed","params":{"item":{"type":"commandExecution","id":"call-4","command":"x","aggregatedOutput":null,"exitCode":null,"status":7}}})",
          R"({"method":"item/completed","params":{"item":{"type":"commandExecution","id":"call-3","exitCode":1.5}}})",
          R"({"method":"item/completed","params":{"item":{"type":"reasoning","id":"r-1","summary":["why"]}}})",
          R"({"id":4,"method":"item/started","params":{"item":{"type":"agentMessage","id":"m"}}})",
          R"({"method":"item/started","params":{"item":"not an object"}})",
          R"({"method":"item/started","params":{}})",
          R"({"method":7})"},
         14},
        {"gemini streams a reply and thoughts, and runs tools",
         Agent::gemini,
         {R"({"jsonrpc":"2.0","method":"session/update","params":{"sessionId":"s","update":{"sessionUpdate":"agent_thought_chunk","content":{"type":"text","text":"thinking \u00e9"}}}})",
          R"({"jsonrpc":"2.0","method":"session/update","params":{"sessionId":"s","update":{"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"part 1\n"}}}})",
          R"({"method":"session/update","params":{"update":{"content":{"text":"part 2","type":"text"},"sessionUpdate":"agent_message_chunk"}}})",
          R"({"jsonrpc":"2.0","method":"session/update","params":{"update":{"sessionUpdate":"agent_message_chunk","messageId":"m-2","content":{"type":"text","text":"another reply"}}}})",
          R"({"jsonrpc":"2.0","method":"session/update","params":{"update":{"sessionUpdate":"agent_message_chunk","messageId":4,"content":{"type":"image","data":"AA=="}}}})",
          R"({"jsonrpc":"2.0","method":"session/update","params":{"update":{"sessionUpdate":"agent_message_chunk","content":"just text"}}})",
          R"({"jsonrpc":"2.0","method":"session/update","params":{"update":{"sessionUpdate":"agent_message_chunk"}}})",
          R"({"jsonrpc":"2.0","method":"session/update","params":{"update":{"sessionUpdate":"agent_message_chunk","content":[{"type":"text","text":"a list"}]}}})",
          R"({"jsonrpc":"2.0","method":"session/update","params":{"update":{"sessionUpdate":"agent_message_chunk","content":{"type":"content","content":{"type":"text","text":"wrapped"}}}}})",
          R"({"jsonrpc":"2.0","method":"session/update","params":{"update":{"sessionUpdate":"tool_call","toolCallId":"c1","title":"ls","kind":"execute","status":"in_progress"}}})",
          R"({"jsonrpc":"2.0","method":"session/update","params":{"update":{"sessionUpdate":"tool_call_update","toolCallId":"c1","content":[{"type":"content","content":{"type":"text","text":"file1\nfile2"}},{"type":"content","content":{"type":"image"}},"odd",{"type":"text","text":"tail"}]}}})",
          R"({"jsonrpc":"2.0","method":"session/update","params":{"update":{"sessionUpdate":"tool_call_update","toolCallId":"c1","status":"completed","content":null}}})",
          R"({"jsonrpc":"2.0","method":"session/update","params":{"update":{"sessionUpdate":"tool_call","toolCallId":"c2","title":"Edit a.txt","kind":"edit","rawInput":{"path":"a.txt"}}}})",
          R"({"jsonrpc":"2.0","method":"session/update","params":{"update":{"sessionUpdate":"tool_call_update","toolCallId":"c2","status":"completed","content":[{"type":"diff","path":"a.txt","oldText":"a","newText":"b"}]}}})",
          R"({"jsonrpc":"2.0","method":"session/update","params":{"update":{"sessionUpdate":"tool_call","toolCallId":"c3","title":7,"kind":"read","status":"failed","content":{"type":"content","content":[{"type":"text","text":"nested list"}]}}}})",
          R"({"jsonrpc":"2.0","method":"session/update","params":{"update":{"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"after the tools"}}}})",
          R"({"jsonrpc":"2.0","method":"session/update","params":{"update":{"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"half \udc00"}}}})",
          R"({"jsonrpc":"2.0","id":3,"method":"session/update","params":{"update":{"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"asked"}}}})",
          R"({"jsonrpc":"2.0","method":"session/update","params":{"update":"not an object"}})",
          R"({"jsonrpc":"2.0","method":"session/update","params":{"update":{"sessionUpdate":"agent_message_chunk","sessionUpdate":"plan"}}})"},
         13},
    };
    return all;
}

std::unique_ptr<AgentAdapter> started(Agent agent, bool fastLines)
{
    auto adapter = makeAdapter(agent);
    adapter->setFastLines(fastLines);
    (void)adapter->start(runSetup(agent));
    return adapter;
}

void expectSame(const AdapterOutput &fast, const AdapterOutput &full)
{
    EXPECT_TRUE(fast.runSignals == full.runSignals);
    EXPECT_EQ(fast.writes, full.writes);
    EXPECT_EQ(fast.closeInput, full.closeInput);
}

TEST(FastLines, ReadAsTheFullParseReadsThem)
{
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        // Line by line: each line's own signals.
        auto fast = started(c.agent, true);
        auto full = started(c.agent, false);
        for (const std::string &line : c.lines) {
            SCOPED_TRACE(line.substr(0, 160));
            expectSame(fast->onBytes(line + "\n"), full->onBytes(line + "\n"));
        }
        EXPECT_EQ(fast->fastLinesRead(), c.fast);
        EXPECT_EQ(full->fastLinesRead(), 0u);
        expectSame(fast->onEnd(), full->onEnd());
        const ProcessExit exit{.code = 0, .crashed = false, .stderrTail = {}};
        expectSame(fast->onExit(exit), full->onExit(exit));

        // In one read, where rows streamed in deltas are reported once.
        std::string bytes;
        for (const std::string &line : c.lines)
            bytes += line + "\n";
        auto fastOnce = started(c.agent, true);
        auto fullOnce = started(c.agent, false);
        expectSame(fastOnce->onBytes(bytes), fullOnce->onBytes(bytes));
    }
}

// The flood's own lines: a command per line, its output, and the caps of a
// row's text, through both roads.
TEST(FastLines, KeepTheCapsOfLongTexts)
{
    const std::string longText(kMaxRowText + 1000, 'x');
    const std::string accented = std::string(kMaxRowText - 1, 'y') + "\u00e9\u00e9";
    for (const std::string &text : {longText, accented}) {
        const std::vector<std::pair<Agent, std::vector<std::string>>> runs{
            {Agent::claude,
             {R"({"type":"assistant","message":{"id":"m","content":[{"type":"text","text":")" + text + R"("},{"type":"tool_use","id":"t","name":"Bash","input":{"command":")" + text + R"("}}]}})",
              R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t","content":")" + text + R"("}]}})"}},
            {Agent::codex,
             {R"({"method":"item/commandExecution/outputDelta","params":{"itemId":"c","delta":")" + text + R"("}})",
              R"({"method":"item/commandExecution/outputDelta","params":{"itemId":"c","delta":")" + text + R"("}})",
              R"({"method":"item/completed","params":{"item":{"type":"commandExecution","id":"c","command":")" + text + R"(","aggregatedOutput":")" + text + R"(","exitCode":0,"status":"completed"}}})"}},
            {Agent::gemini,
             {R"({"method":"session/update","params":{"update":{"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":")" + text + R"("}}}})",
              // Past the cap, the list's later blocks are not read.
              R"({"method":"session/update","params":{"update":{"sessionUpdate":"tool_call","toolCallId":"t","title":"make","kind":"execute","status":"completed","content":[{"type":"content","content":{"type":"text","text":")" + text + R"("}},{"type":"text","text":")" + text + R"("}]}}})"}},
        };
        for (const auto &[agent, lines] : runs) {
            SCOPED_TRACE(std::string(displayTitle(agent)));
            auto fast = started(agent, true);
            auto full = started(agent, false);
            std::size_t reported = 0;
            for (const std::string &line : lines) {
                const AdapterOutput a = fast->onBytes(line + "\n");
                expectSame(a, full->onBytes(line + "\n"));
                reported += a.runSignals.size();
            }
            EXPECT_GT(reported, 0u);
            EXPECT_EQ(fast->fastLinesRead(), lines.size());
        }
    }
}

} // namespace
} // namespace quillmere::agents
