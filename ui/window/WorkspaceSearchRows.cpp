#include "ui/window/WorkspaceSearchRows.h"

#include "ui/theme/Glass.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Palette.h"
#include "ui/theme/TextStyle.h"
#include "ui/theme/core/DateText.h"
#include "ui/theme/core/ShownText.h"

#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

namespace DateText = quillmere::theme::DateText;
namespace icons = quillmere::theme::icons;

namespace quillmere::window {

using namespace theme;

namespace {

// A hit's time in the meta line: date and time, or nothing.
QString savedDate(const std::optional<std::string> &text)
{
    const auto moment = text ? DateText::instant(*text) : std::nullopt;
    return moment ? DateText::dateAndTime(*moment) : QString();
}

// A hit reads as a button named by its texts, and pressing it opens the hit
// as a click does (the list's arrows and Return stay with the search field).
class HitRowAccessible : public QAccessibleWidget
{
public:
    explicit HitRowAccessible(HitRow *row) : QAccessibleWidget(row, QAccessible::Button) {}

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &action) override
    {
        auto *row = static_cast<HitRow *>(widget());
        if (action == pressAction() && row->onClick)
            row->onClick();
    }
};

QAccessibleInterface *hitRowFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String(HitRow::staticMetaObject.className()) && object && object->isWidgetType())
        return new HitRowAccessible(static_cast<HitRow *>(object));
    return nullptr;
}

} // namespace

HitText::HitText(const QString &text, const QString &term, TextStyle style, QFont::Weight weight, bool muted,
                 QWidget *parent)
    : QWidget(parent), m_text(text), m_mark(highlightRange(text, term)), m_muted(muted)
{
    setFont(textFont(style, weight));
    setAccessibleName(text);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

std::vector<HitText::Line> HitText::lines(qreal width) const
{
    std::vector<Line> out;
    QTextLayout layout(m_text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        const int start = line.textStart();
        if (static_cast<int>(out.size()) == SearchRowMetrics::kMaxLines - 1) {
            // The last line keeps as much of the rest as fits, then "…".
            out.push_back({start, fontMetrics().elidedText(m_text.mid(start), Qt::ElideRight, qFloor(width))});
            break;
        }
        out.push_back({start, m_text.mid(start, line.textLength())});
    }
    layout.endLayout();
    if (out.empty())
        out.push_back({0, QString()});
    return out;
}

QStringList HitText::shownLines() const
{
    QStringList shown;
    for (const Line &line : lines(width()))
        shown << line.shown;
    return shown;
}

int HitText::heightForWidth(int width) const
{
    return static_cast<int>(lines(width).size()) * fontMetrics().height();
}

QSize HitText::sizeHint() const
{
    const int width = fontMetrics().horizontalAdvance(m_text) + 1;
    return {width, heightForWidth(width)};
}

QSize HitText::minimumSizeHint() const
{
    return {0, fontMetrics().height()};
}

void HitText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const Palette palette = paletteOf(this);
    const QFontMetricsF metrics(font());
    QColor mark = palette.actionAccent();
    mark.setAlphaF(static_cast<float>(SearchRowMetrics::kMarkOpacity));
    qreal y = 0;
    for (const Line &line : lines(width())) {
        if (m_mark) {
            // The part of the match on this line, up to where the line shows text.
            const int visible =
                line.shown.endsWith(QChar(0x2026)) ? int(line.shown.size()) - 1 : int(line.shown.size());
            const int from = std::max(m_mark->start - line.start, 0);
            const int to = std::min(m_mark->start + m_mark->length - line.start, visible);
            if (from < to) {
                const qreal left = metrics.horizontalAdvance(line.shown.left(from));
                const qreal right = metrics.horizontalAdvance(line.shown.left(to));
                painter.fillRect(QRectF(left, y, right - left, metrics.height()), mark);
            }
        }
        painter.setPen(m_muted ? palette.muted() : palette.text());
        painter.drawText(QRectF(0, y, width(), metrics.height()), Qt::AlignLeft | Qt::AlignVCenter, line.shown);
        y += metrics.height();
    }
}

HitRow::HitRow(const WorkspaceSearchHit &hit, const QString &term, QWidget *parent)
    : QWidget(parent), m_id(quillmere::resultId(hit))
{
    // Before anything about the row is announced, so its interface is ours.
    static const bool accessible = [] {
        QAccessible::installFactory(&hitRowFactory);
        return true;
    }();
    (void)accessible;
    setObjectName(QStringLiteral("workspaceSearchResult"));
    setCursor(Qt::PointingHandCursor);
    const Palette palette = paletteOf(parent);
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(SearchRowMetrics::kHorizontalPadding, SearchRowMetrics::kVerticalPadding,
                             SearchRowMetrics::kHorizontalPadding, SearchRowMetrics::kVerticalPadding);
    line->setSpacing(SearchRowMetrics::kSpacing);
    auto *icon = new QLabel(this);
    icon->setFixedWidth(SearchRowMetrics::kIconWidth);
    icon->setPixmap(icons::symbolPixmap(QString::fromStdString(hitSymbol(hit)), SearchRowMetrics::kIconSize,
                                        palette.actionAccent(), devicePixelRatioF()));
    line->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(SearchRowMetrics::kTextSpacing);
    const std::string primary = hit.kind == "task" ? hit.taskTitle : (hit.excerpt.empty() ? hit.title : hit.excerpt);
    texts->addWidget(
        new HitText(shownText(primary), term, SearchRowMetrics::kPrimaryStyle, QFont::DemiBold, false, this));
    const QString date = savedDate(hit.savedAt);
    texts->addWidget(new HitText(shownText(metaLine(hit, date.toStdString())), QString(),
                                 SearchRowMetrics::kCaptionStyle, QFont::Normal, true, this));
    if (hit.kind == "task" && !hit.excerpt.empty())
        texts->addWidget(
            new HitText(shownText(hit.excerpt), term, SearchRowMetrics::kCaptionStyle, QFont::Normal, true, this));
    line->addLayout(texts, 1);
    auto *chevron = new QLabel(this);
    chevron->setPixmap(icons::symbolPixmap(QStringLiteral("chevron.right"), SearchRowMetrics::kChevronSize,
                                           palette.muted(), devicePixelRatioF()));
    line->addWidget(chevron);
    setMinimumHeight(SearchRowMetrics::kMinimumHeight + 2 * SearchRowMetrics::kVerticalPadding);
    for (QWidget *child : findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QString::fromStdString(primary) + QStringLiteral(", ")
                      + QString::fromStdString(metaLine(hit, date.toStdString())));
}

void HitRow::setSelected(bool selected)
{
    m_selected = selected;
    setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
    update();
}

void HitRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Palette palette = paletteOf(this);
    const QPainterPath shape = glassShape(hairlineRect(QRectF(rect())), SearchRowMetrics::kRadius);
    painter.fillPath(shape, m_selected ? palette.selectionShade() : palette.card());
    if (m_selected && palette.isDark()) {
        QColor outline = palette.actionAccent();
        outline.setAlphaF(static_cast<float>(SearchRowMetrics::kSelectedOutlineOpacity));
        painter.setPen(QPen(outline, 1));
        painter.drawPath(shape);
    }
}

void HitRow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick)
        onClick();
}

} // namespace quillmere::window

#include "moc_WorkspaceSearchRows.cpp"
