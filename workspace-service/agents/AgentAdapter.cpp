#include "workspace-service/agents/AgentAdapter.h"

#include "pairwell/json/Write.h"
#include "workspace-service/agents/JsonLine.h"

namespace quillmere::agents {

void AdapterOutput::write(const Json &message)
{
    // Agents read JSON, not our signing form: no "\/" escapes.
    writes.push_back(pairwell::json::write(message, {.escapeSlashes = false}));
}

void AdapterOutput::append(AdapterOutput other)
{
    for (auto &s : other.runSignals)
        runSignals.push_back(std::move(s));
    for (auto &w : other.writes)
        writes.push_back(std::move(w));
    closeInput = closeInput || other.closeInput;
}

AdapterOutput AgentAdapter::onBytes(std::string_view bytes)
{
    AdapterOutput out;
    if (m_lineTooLong)
        return out; // the run is over; what follows is not read
    // Each line is read where the framer holds it, not copied first.
    m_framer.read(bytes, [&](std::string_view line, bool tooLong) {
        if (m_lineTooLong)
            return;
        if (tooLong) {
            m_lineTooLong = true;
            settle(out);
            const auto mib = m_framer.maxLineBytes() / (1024 * 1024);
            std::string message = agentName() + " wrote a line longer than " + std::to_string(mib)
                                  + " MiB, so the run was stopped.";
            noteFailure(message);
            out.add(ErrorSignal{.message = std::move(message), .fatal = true});
            return;
        }
        out.append(readLine(line));
    });
    if (!m_lineTooLong)
        settle(out);
    return out;
}

AdapterOutput AgentAdapter::readLine(std::string_view line)
{
    try {
        return onLine(line);
    } catch (const nlohmann::json::exception &) {
        // A field of a type the protocol never has: the line cannot be
        // trusted, and neither can what follows it.
        m_lineTooLong = true;
        std::string message = garbageMessage(agentName(), line);
        noteFailure(message);
        AdapterOutput out;
        settle(out);
        out.add(ErrorSignal{.message = std::move(message), .fatal = true});
        out.closeInput = true;
        return out;
    }
}

void AgentAdapter::failRun(std::string message, AdapterOutput &out)
{
    noteFailure(message);
    out.add(StateSignal{.phase = RunPhase::failed, .text = std::move(message), .id = {}});
    out.closeInput = true;
}

AdapterOutput AgentAdapter::onEnd()
{
    AdapterOutput out;
    if (m_lineTooLong)
        return out;
    m_framer.readEnd([&](std::string_view line, bool) { out.append(readLine(line)); });
    settle(out);
    return out;
}

AdapterOutput AgentAdapter::steer(const std::string &, const std::string &, const std::string &)
{
    throw AdapterError(agentName() + " can’t take messages into a running turn.");
}

std::string AgentAdapter::exitMeaning(int) const
{
    return {};
}

void AgentAdapter::settle(AdapterOutput &) {}

AdapterOutput AgentAdapter::onExit(const ProcessExit &exit)
{
    ExitSignal signal{.code = exit.code, .crashed = exit.crashed, .failed = false, .message = {}};
    if (!m_failure.empty()) {
        signal.failed = true;
        signal.message = m_failure;
    } else if (exit.crashed || exit.code != 0 || busy()) {
        signal.failed = true;
        std::string how = exit.crashed ? "was ended by signal " + std::to_string(exit.code)
                                       : "exited with status " + std::to_string(exit.code);
        if (busy() && !exit.crashed && exit.code == 0)
            how = "exited";
        signal.message = agentName() + " " + how + (busy() ? " before it finished its turn." : ".");
        if (const std::string meaning = exitMeaning(exit.code); !exit.crashed && !meaning.empty())
            signal.message += " " + meaning;
        if (!exit.stderrTail.empty())
            signal.message += "\n\n" + exit.stderrTail;
    }
    AdapterOutput out;
    out.add(std::move(signal));
    return out;
}

} // namespace quillmere::agents

#include "workspace-service/agents/AcpAdapter.h"
#include "workspace-service/agents/ClaudeAdapter.h"
#include "workspace-service/agents/CodexAdapter.h"

namespace quillmere::agents {

std::unique_ptr<AgentAdapter> makeAdapter(Agent agent)
{
    switch (agent) {
    case Agent::claude:
        return std::make_unique<ClaudeAdapter>();
    case Agent::codex:
        return std::make_unique<CodexAdapter>();
    case Agent::gemini:
        return std::make_unique<AcpAdapter>();
    }
    return nullptr;
}

AdapterOutput AgentAdapter::changeGoal(const GoalChange &)
{
    throw AdapterError(agentName() + " keeps no goal for its conversation.");
}

} // namespace quillmere::agents
