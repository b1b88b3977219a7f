#pragma once

#include <QWidget>

namespace quillmere::theme {

// A 1-pixel rule in the palette's line colour, across (horizontal) or down
// (vertical) what holds it.
class Divider : public QWidget
{
    Q_OBJECT

public:
    explicit Divider(Qt::Orientation orientation = Qt::Horizontal, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace quillmere::theme
