#include "ui/conversation/logic/ThreadHeaderFit.h"

#include <algorithm>
#include <array>
#include <functional>

namespace quillmere::conversation {

int headerWidth(const ThreadHeaderWidths &w, const ThreadHeaderFit &fit, int titleBlock)
{
    int width = (fit.backTitled ? w.backTitled : w.backIcon) + titleBlock;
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
    // Given up for the whole title.
    const std::array<Step, 3> forTitle{
        [](ThreadHeaderFit &f) { f.tabsTitled = false; },
        [](ThreadHeaderFit &f) { f.linkShown = false; },
        [](ThreadHeaderFit &f) { f.searchShown = false; },
    };
    // Given up once the title is as short as it gets, "Board" last.
    const std::array<Step, 3> forRoom{
        [](ThreadHeaderFit &f) { f.paneShown = false; },
        [](ThreadHeaderFit &f) { f.tabsShown = false; },
        [](ThreadHeaderFit &f) { f.backTitled = false; },
    };
    const int wanted = std::max(w.titleWanted, w.titleBlock);
    ThreadHeaderFit fit;
    for (const Step &step : forTitle) {
        if (headerWidth(w, fit, wanted) <= w.available)
            return fit;
        step(fit);
    }
    for (const Step &step : forRoom) {
        if (headerWidth(w, fit, w.titleBlock) <= w.available)
            return fit;
        step(fit);
    }
    return fit;
}

} // namespace quillmere::conversation
