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
    int tabsTitled = 0;
    int tabsIcons = 0;
    int icon = 0; // search, link, work pane and the overflow button each
    bool hasLink = false;
};

// The width the header takes with `fit`.
int headerWidth(const ThreadHeaderWidths &w, const ThreadHeaderFit &fit);

// The fullest header that fits: the back button loses its title first, then
// the link, the search and the work pane move into the overflow menu, the
// tabs turning into symbols before the pane goes and moving last.
ThreadHeaderFit fitThreadHeader(const ThreadHeaderWidths &w);

} // namespace quillmere::conversation
