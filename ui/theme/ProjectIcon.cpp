#include "ui/theme/ProjectIcon.h"

#include "service/records/Board.h"
#include "ui/theme/Icons.h"

#include <QPainter>

namespace quillmere::theme {

namespace {

// The feather is drawn in a 24-unit box with a 2-unit line, like the symbol set.
constexpr qreal kFeatherDesignSide = 24;
constexpr qreal kFeatherLineWidth = 2;

} // namespace

QPainterPath featherOutline(qreal width, qreal height)
{
    QPainterPath path;
    path.moveTo(20.2, 12.2);
    path.cubicTo(26.0, 6.4, 17.6, -2.0, 11.8, 3.8);
    // A new subpath: nothing joins the curve's end to the polyline.
    path.moveTo(2.0, 13.5);
    path.lineTo(2.0, 22.0);
    path.lineTo(10.5, 22.0);
    path.lineTo(20.2, 12.2);
    path.moveTo(16, 8);
    path.lineTo(2, 22);
    path.moveTo(9, 15);
    path.lineTo(17.4, 15);
    return QTransform::fromScale(width / kFeatherDesignSide, height / kFeatherDesignSide).map(path);
}

ProjectIcon::ProjectIcon(qreal size, QWidget *parent) : QWidget(parent), m_size(size)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName({});
}

void ProjectIcon::setKey(const std::optional<std::string> &key)
{
    if (key == m_key)
        return;
    m_key = key;
    update();
}

QSize ProjectIcon::sizeHint() const
{
    const int side = qCeil(m_size);
    return {side, side};
}

void ProjectIcon::paint(QPainter &painter, const QRectF &square, const std::optional<std::string> &key,
                        const QColor &color)
{
    if (key && *key == "feather") {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(square.topLeft());
        painter.setPen(QPen(color, square.width() * kFeatherLineWidth / kFeatherDesignSide, Qt::SolidLine, Qt::RoundCap,
                            Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(featherOutline(square.width(), square.height()));
        painter.restore();
        return;
    }
    const std::string_view symbol =
        quillmere::BoardIcons::symbol(key ? std::optional<std::string_view>(*key) : std::nullopt);
    // The glyph fills the square.
    icons::paintSymbol(painter, square, QString::fromLatin1(symbol.data(), qsizetype(symbol.size())),
                       square.width() / 1.2, color, QFont::Normal);
}

void ProjectIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF square((width() - m_size) / 2, (height() - m_size) / 2, m_size, m_size);
    paint(painter, square, m_key, palette().color(QPalette::WindowText));
}

} // namespace quillmere::theme

#include "moc_ProjectIcon.cpp"
