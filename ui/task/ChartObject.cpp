#include "ui/task/ChartObject.h"

#include "ui/task/TaskControls.h"
#include "ui/task/logic/ChartScale.h"

#include <QLocale>
#include <QPainter>
#include <QTextDocument>

namespace quillmere::task {

using namespace theme;

using Chart = pairwell::MarkdownResultBlock::Chart;

namespace {

constexpr qreal kPadding = 12;
constexpr qreal kGap = 12;
constexpr qreal kRowGap = 8;
constexpr qreal kBarArea = 18;
constexpr qreal kBarHeight = 11;

QString labelOf(const std::string &text)
{
    return QString::fromStdString(text);
}

} // namespace

struct ChartObject::Layout
{
    qreal width = 0;
    qreal titleHeight = 0;
    qreal labelWidth = 0;
    qreal valueWidth = 0;
    std::vector<qreal> rowHeights;
    qreal height = 0;
};

QString ChartObject::valueText(double value)
{
    const QLocale locale;
    QString text = locale.toString(value, 'f', 6);
    const QString point = locale.decimalPoint();
    if (text.contains(point)) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(point))
            text.chop(point.size());
    }
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text;
}

QTextCharFormat ChartObject::add(Chart chart)
{
    QTextCharFormat format;
    format.setObjectType(kFormatType);
    format.setProperty(kIndexProperty, static_cast<int>(m_charts.size()));
    m_charts.push_back(std::move(chart));
    return format;
}

const Chart *ChartObject::chartOf(const QTextFormat &format) const
{
    const int index = format.property(kIndexProperty).toInt();
    if (index < 0 || static_cast<std::size_t>(index) >= m_charts.size())
        return nullptr;
    return &m_charts[static_cast<std::size_t>(index)];
}

ChartObject::Layout ChartObject::layoutOf(const Chart &chart, qreal width) const
{
    Layout layout;
    layout.width = std::max<qreal>(width, 160);
    const QFontMetricsF title(textFont(TextStyle::headline));
    const QFontMetricsF body(textFont(TextStyle::body));
    layout.titleHeight = title.height();
    qreal idealLabel = 0;
    for (const Chart::Point &point : chart.values) {
        idealLabel = std::max(idealLabel, body.horizontalAdvance(labelOf(point.label)) + 1);
        layout.valueWidth = std::max(layout.valueWidth, body.horizontalAdvance(valueText(point.value)) + 1);
    }
    layout.labelWidth = std::clamp<qreal>(idealLabel, 55, 118);
    layout.height = 2 * kPadding + layout.titleHeight;
    for (const Chart::Point &point : chart.values) {
        const QRectF text =
            body.boundingRect(QRectF(0, 0, layout.labelWidth, 10'000), Qt::TextWordWrap, labelOf(point.label));
        layout.rowHeights.push_back(std::max(kBarArea, text.height()));
        layout.height += layout.rowHeights.back() + (layout.rowHeights.size() == 1 ? kGap : kRowGap);
    }
    return layout;
}

ChartObject::Geometry ChartObject::geometryOf(const Chart &chart, const QRectF &rect) const
{
    const Layout layout = layoutOf(chart, rect.width());
    const QRectF inner = rect.adjusted(kPadding, kPadding, -kPadding, -kPadding);
    Geometry geometry;
    geometry.title = QRectF(inner.left(), inner.top(), inner.width(), layout.titleHeight);
    qreal y = inner.top() + layout.titleHeight + kGap;
    for (const qreal height : layout.rowHeights) {
        geometry.rows.emplace_back(inner.left(), y, inner.width(), height);
        y += height + kRowGap;
    }
    return geometry;
}

QSizeF ChartObject::intrinsicSize(QTextDocument *document, int, const QTextFormat &format)
{
    const Chart *chart = chartOf(format);
    if (!chart)
        return {};
    const qreal width = document->textWidth() > 0 ? document->textWidth() : 420;
    return {width - 1, layoutOf(*chart, width - 1).height};
}

void ChartObject::drawObject(QPainter *painter, const QRectF &rect, QTextDocument *, int, const QTextFormat &format)
{
    const Chart *chart = chartOf(format);
    if (!chart)
        return;
    const Layout layout = layoutOf(*chart, rect.width());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QColor background = m_palette.text();
    background.setAlphaF(0.045);
    painter->setPen(Qt::NoPen);
    painter->setBrush(background);
    painter->drawRoundedRect(rect, 8, 8);

    const QRectF inner = rect.adjusted(kPadding, kPadding, -kPadding, -kPadding);
    const Geometry geometry = geometryOf(*chart, rect);
    painter->setPen(m_palette.text());
    painter->setFont(textFont(TextStyle::headline));
    painter->drawText(geometry.title, Qt::AlignLeft | Qt::AlignVCenter, labelOf(chart->title));
    painter->setFont(textFont(TextStyle::caption));
    painter->setPen(m_palette.muted());
    painter->drawText(geometry.title, Qt::AlignRight | Qt::AlignVCenter, labelOf(chart->unit));

    std::vector<double> values;
    for (const Chart::Point &point : chart->values)
        values.push_back(point.value);
    const auto scale = quillmere::task::ChartScale::of(values);
    const qreal barLeft = inner.left() + layout.labelWidth + kGap;
    const qreal barWidth = std::max<qreal>(0, inner.width() - layout.labelWidth - layout.valueWidth - 2 * kGap);
    QColor zero = m_palette.text();
    zero.setAlphaF(0.2);
    painter->setFont(textFont(TextStyle::body));
    for (std::size_t i = 0; i < chart->values.size(); ++i) {
        const Chart::Point &point = chart->values[i];
        const qreal y = geometry.rows[i].top();
        const qreal rowHeight = geometry.rows[i].height();
        painter->setPen(m_palette.text());
        painter->drawText(QRectF(inner.left(), y, layout.labelWidth, rowHeight), Qt::AlignLeft | Qt::TextWordWrap,
                          labelOf(point.label));
        painter->drawText(QRectF(inner.right() - layout.valueWidth, y, layout.valueWidth, kBarArea),
                          Qt::AlignRight | Qt::AlignVCenter, valueText(point.value));
        painter->setPen(Qt::NoPen);
        painter->setBrush(zero);
        painter->drawRect(QRectF(barLeft + scale.zeroLine(barWidth), y, 1, kBarArea));
        const auto bar = scale.bar(point.value, barWidth);
        painter->setBrush(m_palette.actionAccent());
        painter->drawRoundedRect(QRectF(barLeft + bar.x, y + (kBarArea - kBarHeight) / 2, bar.width, kBarHeight), 3, 3);
    }
    painter->restore();
}

} // namespace quillmere::task

#include "moc_ChartObject.cpp"
