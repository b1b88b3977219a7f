#pragma once

#include <QPainterPath>
#include <QWidget>

#include <optional>
#include <string>

class QPainter;

namespace quillmere::theme {

// The feather figure of the project icon "feather", drawn in a 24 × 24 design
// box scaled to w × h about the origin. Open strokes, no closed subpath.
QPainterPath featherOutline(qreal width, qreal height);

// A project's icon filling a size × size square, in the widget's foreground
// colour: the symbol BoardIcons::symbol gives for the key, except that the
// key "feather" (exactly) draws the feather outline.
class ProjectIcon : public QWidget
{
    Q_OBJECT

public:
    explicit ProjectIcon(qreal size, QWidget *parent = nullptr);

    void setKey(const std::optional<std::string> &key);
    QSize sizeHint() const override;

    // For delegates.
    static void paint(QPainter &painter, const QRectF &square, const std::optional<std::string> &key,
                      const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_size;
    std::optional<std::string> m_key;
};

} // namespace quillmere::theme
