// The adapters' fast road for an agent's frequent lines against the full
// parse: the same bytes read by two adapters of one agent, one with the fast
// road and one without, must give the same signals, the same lines written
// back and the same verdict at the exit, whatever the bytes.
//
// The first byte picks the agent and how the bytes are cut; the rest is the
// agent's output, at most 64 KiB of it.
#include "tests/fuzz/FuzzSupport.h"
#include "workspace-service/agents/AgentAdapter.h"

#include <algorithm>
#include <array>
#include <functional>

using namespace quillmere::fuzz;
namespace agents = quillmere::agents;
using quillmere::Agent;

namespace {

constexpr std::size_t kMaxBytes = 64 * 1024;

std::unique_ptr<agents::AgentAdapter> started(Agent agent, bool fastLines)
{
    auto adapter = agents::makeAdapter(agent);
    adapter->setFastLines(fastLines);
    (void)adapter->start(agents::RunSetup{.agent = agent,
                                          .executable = {},
                                          .arguments = std::nullopt,
                                          .cwd = "/tmp/work",
                                          .prompt = "Fix it",
                                          .model = std::nullopt,
                                          .effort = std::nullopt,
                                          .permission = quillmere::AgentPermission::manual,
                                          .mcp = std::nullopt,
                                          .resumeThreadId = std::nullopt,
                                          .runFolder = "/tmp/run",
                                          .asRoot = false});
    return adapter;
}

agents::AdapterOutput reading(const std::function<agents::AdapterOutput()> &step)
{
    try {
        return step();
    } catch (const std::exception &e) {
        fault("agent fast lines", std::string("an adapter threw on what the agent wrote: ") + e.what());
    }
}

void expectSame(const agents::AdapterOutput &fast, const agents::AdapterOutput &full, std::string_view when)
{
    if (fast.runSignals != full.runSignals)
        fault("agent fast lines", std::string("the fast road gave other signals ") + std::string(when));
    if (fast.writes != full.writes || fast.closeInput != full.closeInput)
        fault("agent fast lines", std::string("the fast road wrote something else back ") + std::string(when));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t control = data[0];
    const std::string_view bytes = text(data + 1, std::min(size - 1, kMaxBytes));
    const Agent agent = std::array{Agent::claude, Agent::codex, Agent::gemini}[control % 3];
    const std::size_t chunk = std::max(std::size_t(1) << ((control >> 2) % 12), bytes.size() / 256 + 1);
    auto fast = started(agent, true);
    auto full = started(agent, false);
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        const std::string_view piece = bytes.substr(at, chunk);
        const auto a = reading([&] { return fast->onBytes(piece); });
        const auto b = reading([&] { return full->onBytes(piece); });
        expectSame(a, b, "for a read");
    }
    expectSame(reading([&] { return fast->onEnd(); }), reading([&] { return full->onEnd(); }), "at the end");
    const agents::ProcessExit exit{.code = int(control >> 6), .crashed = false, .stderrTail = {}};
    expectSame(reading([&] { return fast->onExit(exit); }), reading([&] { return full->onExit(exit); }),
               "at the exit");
    return 0;
}
