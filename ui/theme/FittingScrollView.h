#pragma once

#include "ui/theme/ThemedScrollView.h"

namespace quillmere::theme {

// A vertical themed scroll view that asks for its content's whole size, so
// a container shows the content unscrolled while it fits and scrolls it only
// once the container is bounded below that. Plain scroll areas cap their
// size hint at a few hundred pixels, which would make every tall sheet
// scroll in a window with room to spare.
class FittingScrollView : public ThemedScrollView
{
    Q_OBJECT

public:
    explicit FittingScrollView(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

    // The content's size at `width`, within its own minimum and maximum.
    static QSize preferredSize(const QWidget *content, int width);

protected:
    bool viewportEvent(QEvent *event) override;
};

} // namespace quillmere::theme
