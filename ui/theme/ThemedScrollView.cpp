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

void ThemedScrollView::setTrackRole(TrackRole role)
{
    m_trackRole = std::move(role);
    setTrack(std::nullopt);
    for (QScrollBar *bar : {horizontalScrollBar(), verticalScrollBar()})
        bar->update();
}

void ThemedScrollView::setBottomClearance(int height)
{
    if (height != bottomClearance())
        setViewportMargins(0, 0, 0, height);
}

QColor ThemedScrollView::trackColorOf(const QScrollBar *bar)
{
    const QVariant track = bar->property(kTrackProperty);
    if (track.isValid())
        return track.value<QColor>();
    for (const QWidget *w = bar->parentWidget(); w; w = w->parentWidget())
        if (const auto *view = qobject_cast<const ThemedScrollView *>(w)) {
            if (view->m_trackRole)
                return view->m_trackRole(paletteOf(bar));
            break;
        }
    return paletteOf(bar).canvas();
}

} // namespace quillmere::theme

#include "moc_ThemedScrollView.cpp"
