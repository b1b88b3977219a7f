// What a command-line agent writes on stdout, read the way the service's
// supervisor reads it: the line framer, each protocol adapter fed in chunks
// (every request it raises answered, a message sent and a stop asked for
// along the way), and the one-shot forms' readers.
//
// The first byte picks the agent and how the bytes are cut; the rest is the
// agent's output. An adapter never throws on what it reads, writes only whole
// JSON lines back, and gives each exit one verdict at most.
//
// A short input can stand for a long one: the byte 0xFF followed by a count
// byte c repeats the byte before it 2^(c % 18) times, so "[\xFF\x0C" opens
// 4,096 arrays. Lines far longer and deeper than the readers' limits reach
// them that way, and a regression input stays a few bytes. The output read is
// at most 4 KiB, whatever the input: room for more open rows and pending
// requests than the adapters keep (about 3 KB of short lines) and lines far
// past the framer's cap and the readers' depth; the limits beyond it (a
// request's 64 KiB details, a row's 256 KiB) have tests of their own, and
// each byte more only made an input slower.
#include "tests/fuzz/FuzzSupport.h"
#include "workspace-service/agents/AgentAdapter.h"
#include "workspace-service/agents/CodexAdapter.h"
#include "workspace-service/agents/JsonLine.h"
#include "workspace-service/agents/OneShot.h"

#include <algorithm>
#include <set>

using namespace quillmere::fuzz;
namespace agents = quillmere::agents;
using quillmere::Agent;

namespace {

constexpr std::size_t kMaxLine = 1024; // small, so the framer's over-long lines are reached
constexpr std::size_t kMaxInflated = 4 * 1024;
// The cut is part of the input, but a large input cut into single bytes
// spent its time in the loop over the pieces: past this many, pieces grow.
constexpr std::size_t kMaxPieces = 1024;

std::string inflated(std::string_view bytes)
{
    std::string out;
    out.reserve(std::min(kMaxInflated, bytes.size()));
    // Whole runs between the marks are copied at once: a byte at a time, the
    // copy alone cost a sizeable share of each input under instrumentation.
    while (!bytes.empty() && out.size() < kMaxInflated) {
        const std::size_t mark = std::min(bytes.find('\xFF', out.empty() ? 1 : 0), bytes.size());
        out.append(bytes.substr(0, std::min(mark, kMaxInflated - out.size())));
        bytes.remove_prefix(mark);
        if (bytes.size() < 2 || out.size() >= kMaxInflated) {
            out.append(bytes.substr(0, std::min(bytes.size(), kMaxInflated - out.size())));
            break;
        }
        const std::size_t times = std::size_t(1) << (static_cast<unsigned char>(bytes[1]) % 18);
        out.append(std::min(times, kMaxInflated - out.size()), out.back());
        bytes.remove_prefix(2);
    }
    return out;
}

void checkFramer(std::string_view bytes, std::size_t chunk)
{
    agents::LineFramer framer(kMaxLine);
    std::vector<agents::LineFramer::Line> lines;
    for (std::size_t at = 0; at < bytes.size(); at += chunk)
        for (auto &line : framer.append(bytes.substr(at, chunk)))
            lines.push_back(std::move(line));
    for (auto &line : framer.finish())
        lines.push_back(std::move(line));
    // The same lines whatever the chunks were.
    agents::LineFramer whole(kMaxLine);
    auto once = whole.append(bytes);
    for (auto &line : whole.finish())
        once.push_back(std::move(line));
    // An over-long line's text is only a hint for the log: the rest must match.
    const auto shown = [](std::vector<agents::LineFramer::Line> all) {
        for (auto &line : all)
            if (line.tooLong)
                line.text.clear();
        return all;
    };
    if (shown(once) != shown(lines))
        fault("agent lines", "the lines depend on how the bytes were cut");
    // Each line is found after the one before it: searched from the start
    // every time, many short lines cost the square of the bytes.
    std::size_t from = 0;
    for (const auto &line : lines) {
        if (line.tooLong)
            continue;
        if (line.text.empty() || line.text.size() > kMaxLine || line.text.find('\n') != std::string::npos)
            fault("agent lines", "a line is empty, too long or holds a newline");
        const std::size_t at = bytes.find(line.text, from);
        if (at == std::string_view::npos)
            fault("agent lines", "a line is not taken from the bytes in their order");
        from = at + line.text.size();
    }
}

void checkWrites(const agents::AdapterOutput &out)
{
    for (const auto &line : out.writes) {
        if (line.find('\n') != std::string::npos || !parsed(line))
            fault("agent lines", "an adapter wrote something other than one JSON line: " + line);
    }
}

agents::AdapterOutput reading(const std::function<agents::AdapterOutput()> &step)
{
    try {
        return step();
    } catch (const std::exception &e) {
        fault("agent lines", std::string("an adapter threw on what the agent wrote: ") + e.what());
    }
}

// Answers every request the agent raised, as the user would: an answer may be
// refused (pairwell::Error), never otherwise fail.
void answerRequests(agents::AgentAdapter &adapter, const agents::AdapterOutput &out, std::set<std::string> &answered)
{
    for (const auto &signal : out.runSignals) {
        std::string id;
        agents::ApprovalAnswer answer{.allow = true, .answers = {}};
        if (const auto *approval = std::get_if<agents::ApprovalSignal>(&signal)) {
            id = approval->requestId;
        } else if (const auto *questions = std::get_if<agents::QuestionSignal>(&signal)) {
            id = questions->requestId;
            for (const auto &q : questions->questions)
                answer.answers[q.id] = {q.options.empty() ? std::string("typed") : q.options.front().title};
        }
        if (id.empty() || !answered.insert(id).second)
            continue;
        try {
            checkWrites(adapter.answer(id, answer));
        } catch (const pairwell::Error &) {
        }
    }
}

void checkAdapter(Agent agent, std::string_view bytes, std::size_t chunk, bool crashed)
{
    auto adapter = agents::makeAdapter(agent);
    agents::RunSetup setup{.agent = agent,
                         .executable = {},
                         .arguments = std::nullopt,
                         .cwd = "/tmp/work",
                         .prompt = "Fix it",
                         .model = std::nullopt,
                         .effort = std::nullopt,
                         .permission = quillmere::AgentPermission::manual,
                         .mcp = agents::McpGrant{.url = "http://127.0.0.1:1/mcp", .token = "t"},
                         .resumeThreadId = std::nullopt,
                         .runFolder = "/tmp/run",
                         .asRoot = false};
    const auto launch = adapter->start(setup);
    for (const auto &line : launch.stdinLines)
        if (!parsed(line))
            fault("agent lines", "a first line is not JSON");
    std::set<std::string> answered;
    bool sent = false;
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        const auto out = reading([&] { return adapter->onBytes(bytes.substr(at, chunk)); });
        checkWrites(out);
        answerRequests(*adapter, out, answered);
        if (!sent && at * 2 >= bytes.size()) {
            sent = true;
            try {
                checkWrites(adapter->send("comment-1", "And the docs"));
                checkWrites(adapter->interrupt());
            } catch (const pairwell::Error &) {
            }
        }
    }
    checkWrites(reading([&] { return adapter->onEnd(); }));
    const auto exit = reading([&] {
        return adapter->onExit({.code = crashed ? 0 : int(chunk % 3), .crashed = crashed, .stderrTail = "tail"});
    });
    int verdicts = 0;
    for (const auto &signal : exit.runSignals)
        verdicts += std::holds_alternative<agents::ExitSignal>(signal);
    if (verdicts > 1)
        fault("agent lines", "an exit gave " + std::to_string(verdicts) + " verdicts");
}

// Gemini's answer may come on stdout or, for an error, on stderr: `onStderr`
// says which. The same bytes on both read stderr only when stdout failed on
// them, so stderr's answer was never read and every failure cost two parses.
void checkOneShot(Agent agent, std::string_view bytes, int code, bool onStderr)
{
    const std::string_view out = onStderr ? std::string_view() : bytes;
    const std::string_view err = onStderr ? bytes : std::string_view();
    try {
        (void)agents::readOneShot(agent, out, err, {.code = code, .crashed = false, .stderrTail = {}});
    } catch (const std::exception &e) {
        fault("agent lines", std::string("a one-shot reader threw: ") + e.what());
    }
}

// Codex's goal replies and handshake, each line as it would come.
void checkCodexGoals(std::string_view bytes)
{
    std::size_t start = 0;
    while (start <= bytes.size()) {
        const std::size_t end = std::min(bytes.find('\n', start), bytes.size());
        try {
            if (const auto line = agents::parseObject(bytes.substr(start, end - start))) {
                (void)agents::codexAdvertisesGoals(agents::objectAt(*line, "result"));
                if (const auto goal = agents::codexGoalOf(agents::objectAt(*line, "result")); goal && *goal
                    && (**goal).version.empty())
                    fault("agent lines", "a Codex goal was read without a version");
            }
        } catch (const std::exception &e) {
            fault("agent lines", std::string("the Codex goal reader threw: ") + e.what());
        }
        start = end + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t control = data[0];
    const std::string expanded = inflated(text(data + 1, size - 1));
    const std::string_view bytes = expanded;
    const Agent agent = std::array{Agent::claude, Agent::codex, Agent::gemini}[control % 3];
    const std::size_t chunk =
        std::max(std::size_t(1) << ((control >> 2) % 12), (bytes.size() + kMaxPieces - 1) / kMaxPieces);
    checkFramer(bytes, chunk);
    checkAdapter(agent, bytes, chunk, control & 0x80);
    checkOneShot(agent, bytes, (control >> 4) % 2, agent == Agent::gemini && (control & 0x40));
    if (agent == Agent::codex)
        checkCodexGoals(bytes);
    return 0;
}
