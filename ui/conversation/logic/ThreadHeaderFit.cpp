#include "ui/conversation/logic/ThreadHeaderFit.h"

#include <array>
#include <functional>

namespace quillmere::conversation {

int headerWidth(const ThreadHeaderWidths &w, const ThreadHeaderFit &fit)
{
    int width = (fit.backTitled ? w.backTitled : w.backIcon) + w.titleBlock;
    int items = 2;
    const auto add = [&](bool shown, int itemWidth) {
        if (!shown)
            return;
        width += itemWidth;
        ++items;
    };
    add(fit.tabsShown, fit.tabsTitled ? w.tabsTitled : w.tabsIcons);
    add(fit.searchShown, w.icon);
    add(w.hasLink && fit.linkShown, w.icon);
    add(fit.paneShown, w.icon);
    add(fit.overflows(w.hasLink), w.icon);
    return width + (items - 1) * w.spacing;
}

ThreadHeaderFit fitThreadHeader(const ThreadHeaderWidths &w)
{
    using Step = std::function<void(ThreadHeaderFit &)>;
    const std::array<Step, 6> steps{
        [](ThreadHeaderFit &f) { f.backTitled = false; }, [](ThreadHeaderFit &f) { f.linkShown = false; },
        [](ThreadHeaderFit &f) { f.searchShown = false; }, [](ThreadHeaderFit &f) { f.tabsTitled = false; },
        [](ThreadHeaderFit &f) { f.paneShown = false; },   [](ThreadHeaderFit &f) { f.tabsShown = false; },
    };
    ThreadHeaderFit fit;
    for (const Step &step : steps) {
        if (headerWidth(w, fit) <= w.available)
            return fit;
        step(fit);
    }
    return fit;
}

} // namespace quillmere::conversation
