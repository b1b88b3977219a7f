#pragma once

#include <QScrollArea>

#include <optional>

class QScrollBar;

namespace quillmere::theme {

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

    // The colour a themed bar fills its slot with.
    static QColor trackColorOf(const QScrollBar *bar);

private:
    std::optional<QColor> m_track;
};

} // namespace quillmere::theme
