#include "workspace-service/agents/LimitsBook.h"

#include <algorithm>

namespace quillmere::agents {

void LimitsBook::record(Agent agent, const LimitsSignal &signal)
{
    auto &windows = m_windows[agent];
    for (const auto &window : signal.windows) {
        const auto same = std::find_if(windows.begin(), windows.end(),
                                       [&](const LimitWindow &w) { return w.id == window.id; });
        if (same == windows.end())
            windows.push_back(window);
        else
            *same = window;
    }
}

Json LimitsBook::report() const
{
    Json providers = Json::object();
    for (const auto &[agent, windows] : m_windows) {
        Json list = Json::array();
        for (const auto &w : windows) {
            Json entry{{"label", w.label}, {"remaining", std::clamp(w.remaining, 0.0, 100.0)}};
            if (w.resetsAt)
                entry["resetsAt"] = *w.resetsAt;
            list.push_back(std::move(entry));
        }
        providers[std::string(pairwell::json::textOf(agent))] = std::move(list);
    }
    return Json{{"providers", std::move(providers)}};
}

} // namespace quillmere::agents
