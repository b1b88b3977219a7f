#include "ui/theme/ThemedScrollView.h"

#include "ui/theme/Palette.h"

#include <QScrollBar>

namespace quillmere::theme {

namespace {

constexpr auto kTrackProperty = "quillmereTrack";

} // namespace

ThemedScrollView::ThemedScrollView(Qt::Orientations axes, QWidget *parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(axes & Qt::Horizontal ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(axes & Qt::Vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    for (QScrollBar *bar : {horizontalScrollBar(), verticalScrollBar()})
        bar->setProperty(kThemedProperty, true);
}

void ThemedScrollView::setTrack(const std::optional<QColor> &track)
{
    if (track == m_track)
        return;
    m_track = track;
    for (QScrollBar *bar : {horizontalScrollBar(), verticalScrollBar()}) {
        bar->setProperty(kTrackProperty, track ? QVariant(*track) : QVariant());
        bar->update();
    }
}

QColor ThemedScrollView::trackColorOf(const QScrollBar *bar)
{
    const QVariant track = bar->property(kTrackProperty);
    return track.isValid() ? track.value<QColor>() : paletteOf(bar).canvas();
}

} // namespace quillmere::theme

#include "moc_ThemedScrollView.cpp"
