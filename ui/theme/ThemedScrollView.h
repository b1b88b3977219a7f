#pragma once

#include <QScrollArea>

#include <functional>
#include <optional>

class QScrollBar;

namespace quillmere::theme {

struct Palette;

// A scroll area whose scroll bars draw a capsule thumb in the palette's
// scroll-thumb shade over a track in the caller's colour (the palette's
// canvas when none). Needs QuillmereStyle installed; elsewhere it is a plain
// scroll area. Bars show only on the given axes, and only when needed.
class ThemedScrollView : public QScrollArea
{
    Q_OBJECT

public:
    static constexpr auto kThemedProperty = "quillmereThemedScrollBar";

    explicit ThemedScrollView(Qt::Orientations axes = Qt::Vertical, QWidget *parent = nullptr);

    std::optional<QColor> track() const { return m_track; }
    void setTrack(const std::optional<QColor> &track);
    // The track in a colour of the theme the bar is drawn in, read when it
    // is drawn: a colour taken while the view is built, before it joins its
    // window, would keep the light theme in a dark window.
    using TrackRole = std::function<QColor(const Palette &)>;
    void setTrackRole(TrackRole role);

    // A strip at the foot that the content ends above, for something laid
    // over the view there (0: none).
    void setBottomClearance(int height);
    int bottomClearance() const { return viewportMargins().bottom(); }

    // The colour a themed bar fills its slot with.
    static QColor trackColorOf(const QScrollBar *bar);

private:
    std::optional<QColor> m_track;
    TrackRole m_trackRole;
};

} // namespace quillmere::theme
