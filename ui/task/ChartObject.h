#pragma once

#include "pairwell/markdown/MarkdownResultBlock.h"
#include "ui/theme/Palette.h"

#include <QObject>
#include <QTextObjectInterface>

#include <vector>

namespace quillmere::task {

// Draws a bar chart inline in a text document, one row per point: its label,
// a bar grown from the zero line, and its value in the user's number format.
class ChartObject : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    static constexpr int kFormatType = QTextFormat::UserObject + 41;
    static constexpr int kIndexProperty = QTextFormat::UserProperty + 41;

    using QObject::QObject;

    void clear() { m_charts.clear(); }
    // The format of a new chart's placeholder character.
    QTextCharFormat add(pairwell::MarkdownResultBlock::Chart chart);
    void setPalette(const theme::Palette &palette) { m_palette = palette; }

    QSizeF intrinsicSize(QTextDocument *document, int position, const QTextFormat &format) override;
    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *document, int position,
                    const QTextFormat &format) override;

    // "1,234.5": the user's grouping and decimal point, no trailing zeros.
    static QString valueText(double value);

    // The chart a placeholder stands for; none once the document was rebuilt.
    const pairwell::MarkdownResultBlock::Chart *chartOf(const QTextFormat &format) const;

    // Where a chart drawn in `rect` puts its title row and each point's row.
    struct Geometry
    {
        QRectF title;
        std::vector<QRectF> rows;
    };
    Geometry geometryOf(const pairwell::MarkdownResultBlock::Chart &chart, const QRectF &rect) const;

private:
    struct Layout;
    Layout layoutOf(const pairwell::MarkdownResultBlock::Chart &chart, qreal width) const;

    std::vector<pairwell::MarkdownResultBlock::Chart> m_charts;
    theme::Palette m_palette;
};

} // namespace quillmere::task
