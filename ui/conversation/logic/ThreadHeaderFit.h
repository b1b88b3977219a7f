#pragma once

namespace quillmere::conversation {

// What the task header shows on itself at one width; every action it does
// not show is in its overflow menu.
struct ThreadHeaderFit
{
    bool backTitled = true; // "Board" beside the chevron, else the chevron alone
    bool linkShown = true;
    bool searchShown = true;
    bool tabsTitled = true; // "Thread" and "Activity", else their symbols
    bool paneShown = true;
    bool tabsShown = true;

    bool overflows(bool hasLink) const
    {
        return (hasLink && !linkShown) || !searchShown || !paneShown || !tabsShown;
    }

    friend bool operator==(const ThreadHeaderFit &, const ThreadHeaderFit &) = default;
};

// The natural widths of the header's parts, in pixels.
struct ThreadHeaderWidths
{
    int available = 0; // inside the header's margins
    int spacing = 0;
    int backTitled = 0;
    int backIcon = 0;
    int titleBlock = 0; // the least the key, title and run status take
    int titleWanted = 0; // the same with the whole title (none: titleBlock)
    int tabsTitled = 0;
    int tabsIcons = 0;
    int icon = 0; // search, link, work pane and the overflow button each
    bool hasLink = false;
};

// The width the header takes with `fit`, its title `title` wide.
int headerWidth(const ThreadHeaderWidths &w, const ThreadHeaderFit &fit, int titleBlock);

// The fullest header that fits. The task's title and "Board" come first:
// the tabs turn into symbols and the link and the search move into the
// overflow menu before the title is shortened; then the work pane and the
// tabs move, and last the back button loses its title.
ThreadHeaderFit fitThreadHeader(const ThreadHeaderWidths &w);

} // namespace quillmere::conversation
