#include "ui/theme/FittingScrollView.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScrollBar>

namespace quillmere::theme {

namespace {

// Below this the view scrolls rather than shrinks further.
constexpr int kMinimumHeight = 64;

} // namespace

FittingScrollView::FittingScrollView(QWidget *parent) : ThemedScrollView(Qt::Vertical, parent)
{
    viewport()->setAutoFillBackground(false);
    // A container, not a stop for Tab: focus moves between what it holds,
    // and it scrolls the focused one into view.
    setFocusPolicy(Qt::NoFocus);
}

QSize FittingScrollView::preferredSize(const QWidget *content, int width)
{
    QSize size = content->sizeHint().expandedTo(content->minimumSizeHint());
    if (width > 0)
        size.setWidth(width);
    size = size.expandedTo(content->minimumSize()).boundedTo(content->maximumSize());
    if (content->hasHeightForWidth())
        size.setHeight(qMax(size.height(), content->heightForWidth(size.width())));
    return size.expandedTo(content->minimumSize()).boundedTo(content->maximumSize());
}

QSize FittingScrollView::sizeHint() const
{
    const QWidget *content = widget();
    if (!content)
        return ThemedScrollView::sizeHint();
    const int frame = 2 * frameWidth();
    return preferredSize(content, -1) + QSize(frame, frame);
}

QSize FittingScrollView::minimumSizeHint() const
{
    const QWidget *content = widget();
    if (!content)
        return ThemedScrollView::minimumSizeHint();
    const int frame = 2 * frameWidth();
    const int width = qMax(content->minimumSizeHint().width(), content->minimumWidth());
    return {width + frame, qMin(kMinimumHeight, sizeHint().height())};
}

bool FittingScrollView::hasHeightForWidth() const
{
    return widget() && widget()->hasHeightForWidth();
}

int FittingScrollView::heightForWidth(int width) const
{
    const QWidget *content = widget();
    if (!content)
        return -1;
    const int frame = 2 * frameWidth();
    return preferredSize(content, width - frame).height() + frame;
}

bool FittingScrollView::viewportEvent(QEvent *event)
{
    // The content's hint changed (a section opened, an error appeared): the
    // view's own hint follows, so whatever holds it can grow.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        // And the content is fitted to the viewport again at once.
        QEvent request(QEvent::LayoutRequest);
        QCoreApplication::sendEvent(this, &request);
    }
    return ThemedScrollView::viewportEvent(event);
}

} // namespace quillmere::theme

#include "moc_FittingScrollView.cpp"
