#include "ui/dashboard/DashboardParts.h"

#include "ui/theme/Glass.h"
#include "ui/theme/Icons.h"
#include "ui/theme/ProjectIcon.h"
#include "ui/theme/TextStyle.h"

#include <QAccessible>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>
#include <array>

namespace quillmere::dashboard {

using namespace theme;

QColor bucketColor(ProgressBucket bucket, const Palette &palette)
{
    switch (bucket) {
    case ProgressBucket::urgent:
        return palette.isDark() ? QColor(0xFF, 0xA2, 0xAA) : QColor(0xB5, 0x2B, 0x3E);
    case ProgressBucket::todo:
        return palette.progressToDoShade();
    case ProgressBucket::sent:
        return palette.progressSentShade();
    case ProgressBucket::working:
        return palette.progressActiveShade();
    case ProgressBucket::done:
        return palette.done();
    }
    return palette.muted();
}

QString groupedCount(int count)
{
    return QLocale().toString(count);
}

// Flow bar.

FlowBar::FlowBar(bool compact, QWidget *parent) : QWidget(parent), m_compact(compact)
{
    setFixedHeight(compact ? 6 : 8);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMouseTracking(!compact);
}

void FlowBar::setCounts(const ProgressCounts &counts)
{
    if (counts == m_counts)
        return;
    m_counts = counts;
    update();
}

std::vector<FlowSegment> FlowBar::segments() const
{
    return flowSegments(m_counts, width(), m_compact);
}

QSize FlowBar::sizeHint() const
{
    return {m_compact ? 86 : 500, m_compact ? 6 : 8};
}

void FlowBar::paintEvent(QPaintEvent *)
{
    const Palette palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    const QRectF bar(rect());
    capsule.addRoundedRect(bar, bar.height() / 2, bar.height() / 2);
    painter.setClipPath(capsule);
    QColor track = palette.line();
    track.setAlphaF(0.65f);
    painter.fillRect(bar, track);
    for (const FlowSegment &segment : segments())
        painter.fillRect(QRectF(segment.x, 0, segment.width, bar.height()), bucketColor(segment.bucket, palette));
}

bool FlowBar::overUrgent(QPointF at) const
{
    if (m_compact)
        return false;
    for (const FlowSegment &segment : segments())
        if (segment.bucket == ProgressBucket::urgent && at.x() >= segment.x && at.x() < segment.x + segment.width)
            return true;
    return false;
}

void FlowBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && overUrgent(event->position())) {
        emit urgentPressed();
        return;
    }
    QWidget::mousePressEvent(event);
}

void FlowBar::mouseMoveEvent(QMouseEvent *event)
{
    setCursor(overUrgent(event->position()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QWidget::mouseMoveEvent(event);
}

bool FlowBar::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        if (overUrgent(help->pos()))
            QToolTip::showText(help->globalPos(), QStringLiteral("Show only Urgent to-dos"), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

// Project table.

namespace {

constexpr int kTablePadding = 18;
constexpr int kColumnGap = 10;
constexpr int kHeaderHeight = 37;
constexpr int kRowHeight = 41;
constexpr int kProjectMinimum = 125;
// Tasks, Status mix, Urgent, Other, In progress, Done, Completion.
constexpr std::array<int, 7> kFixedColumns{38, 86, 68, 68, 73, 40, 74};
constexpr std::array<ProgressBucket, 4> kTableBuckets{ProgressBucket::urgent, ProgressBucket::todo,
                                                      ProgressBucket::working, ProgressBucket::done};

QStringList headerTexts()
{
    return {QStringLiteral("Project"),      QStringLiteral("Tasks"),       QStringLiteral("Status mix"),
            QStringLiteral("Urgent to-dos"), QStringLiteral("Other to-dos"), QStringLiteral("In progress"),
            QStringLiteral("Done"),          QStringLiteral("Completion")};
}

QFont headerFont()
{
    return textFont(TextStyle::caption, QFont::Medium);
}

// The fixed columns, each widened to its header where the font draws it
// wider than the width chosen for it: a header is never cut.
std::array<int, 7> fixedColumns()
{
    const QFontMetrics metrics(headerFont());
    const QStringList headers = headerTexts();
    std::array<int, 7> widths = kFixedColumns;
    for (std::size_t i = 0; i < widths.size(); ++i)
        widths[i] = std::max(widths[i], metrics.horizontalAdvance(headers[int(i) + 1]) + 1);
    return widths;
}

int tableMinimumWidth()
{
    int extra = 0;
    const std::array<int, 7> widths = fixedColumns();
    for (std::size_t i = 0; i < widths.size(); ++i)
        extra += widths[i] - kFixedColumns[i];
    return ProjectTable::kMinimumWidth + extra;
}

int projectCompletion(const ProjectTable::Row &row)
{
    return completionPercent(countOf(row.counts, ProgressBucket::done), row.tasks);
}

// A row's project as a button: the table paints it, this takes the clicks
// and gives assistive technology one named button per project.
class ProjectRowButton final : public QAbstractButton
{
public:
    explicit ProjectRowButton(QWidget *parent) : QAbstractButton(parent)
    {
        // The table holds the keyboard focus and moves between its rows.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override {}
};

} // namespace

ProjectTable::ProjectTable(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(projectTableHeight(0));
    setFocusPolicy(Qt::NoFocus);
}

void ProjectTable::setRows(std::vector<Row> rows)
{
    std::string current;
    if (m_current >= 0 && std::size_t(m_current) < m_rows.size())
        current = m_rows[std::size_t(m_current)].project.id;
    m_rows = std::move(rows);
    setFixedHeight(projectTableHeight(m_rows.size()));
    while (m_buttons.size() > m_rows.size()) {
        delete m_buttons.back();
        m_buttons.pop_back();
    }
    while (m_buttons.size() < m_rows.size()) {
        auto *button = new ProjectRowButton(this);
        const std::size_t index = m_buttons.size();
        connect(button, &QAbstractButton::clicked, this, [this, index] {
            if (index < m_rows.size())
                emit projectPressed(m_rows[index].project.id);
        });
        button->show();
        m_buttons.push_back(button);
    }
    for (std::size_t r = 0; r < m_rows.size(); ++r)
        m_buttons[r]->setAccessibleName(QStringLiteral("Open project ") + QString::fromStdString(m_rows[r].project.name));
    // A table without rows has nothing to open: Tab passes it by.
    setFocusPolicy(m_rows.empty() ? Qt::NoFocus : Qt::StrongFocus);
    // The current row follows its project through a new snapshot.
    int next = m_rows.empty() ? -1 : 0;
    for (std::size_t r = 0; r < m_rows.size(); ++r)
        if (m_rows[r].project.id == current)
            next = int(r);
    m_current = next;
    placeButtons();
    updateGeometry();
    update();
}

void ProjectTable::placeButtons()
{
    for (std::size_t r = 0; r < m_buttons.size(); ++r)
        m_buttons[r]->setGeometry(projectRect(r));
}

void ProjectTable::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeButtons();
}

void ProjectTable::setCurrentRow(int row)
{
    if (m_rows.empty())
        return;
    row = std::clamp(row, 0, int(m_rows.size()) - 1);
    if (row == m_current)
        return;
    m_current = row;
    update();
    if (hasFocus() && QAccessible::isActive()) {
        QAccessibleEvent focus(m_buttons[std::size_t(row)], QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }
}

void ProjectTable::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Up:
        setCurrentRow(m_current - 1);
        return;
    case Qt::Key_Down:
        setCurrentRow(m_current + 1);
        return;
    case Qt::Key_Home:
        setCurrentRow(0);
        return;
    case Qt::Key_End:
        setCurrentRow(int(m_rows.size()) - 1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (m_current >= 0 && std::size_t(m_current) < m_rows.size() && !event->isAutoRepeat()) {
            emit projectPressed(m_rows[std::size_t(m_current)].project.id);
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void ProjectTable::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    update();
    if (m_current >= 0 && QAccessible::isActive()) {
        QAccessibleEvent focus(m_buttons[std::size_t(m_current)], QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }
}

void ProjectTable::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}

QSize ProjectTable::sizeHint() const
{
    return {tableMinimumWidth(), projectTableHeight(m_rows.size())};
}

QSize ProjectTable::minimumSizeHint() const
{
    return sizeHint();
}

std::vector<QRect> ProjectTable::cells(int top, int height) const
{
    const std::array<int, 7> columns = fixedColumns();
    int fixed = 0;
    for (int w : columns)
        fixed += w;
    const int inner = std::max(width(), tableMinimumWidth()) - 2 * kTablePadding;
    const int project = std::max(kProjectMinimum, inner - fixed - kColumnGap * int(columns.size()));
    std::vector<QRect> out;
    int x = kTablePadding;
    out.emplace_back(x, top, project, height);
    x += project + kColumnGap;
    for (int w : columns) {
        out.emplace_back(x, top, w, height);
        x += w + kColumnGap;
    }
    return out;
}

QRect ProjectTable::projectRect(std::size_t row) const
{
    return cells(kHeaderHeight + 1 + int(row) * (kRowHeight + 1), kRowHeight).front();
}

QRect ProjectTable::rowRect(std::size_t row) const
{
    return {0, kHeaderHeight + 1 + int(row) * (kRowHeight + 1), std::max(width(), tableMinimumWidth()), kRowHeight};
}

QStringList ProjectTable::shownHeaders() const
{
    const QFontMetrics metrics(headerFont());
    const QStringList headers = headerTexts();
    const auto header = cells(0, kHeaderHeight);
    QStringList shown;
    for (std::size_t i = 0; i < header.size(); ++i)
        shown << metrics.elidedText(headers[int(i)], Qt::ElideRight, header[i].width());
    return shown;
}

QStringList ProjectTable::cellTexts(std::size_t index) const
{
    const Row &row = m_rows.at(index);
    QStringList texts{QString::fromStdString(row.project.name), groupedCount(row.tasks), QString()};
    for (const ProgressBucket bucket : kTableBuckets)
        texts << groupedCount(countOf(row.counts, bucket));
    texts << QString::number(projectCompletion(row)) + QLatin1Char('%');
    return texts;
}

void ProjectTable::paintEvent(QPaintEvent *)
{
    const Palette palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    theme::paintSurface(painter, QRectF(rect()), 10, std::nullopt, palette);

    painter.setFont(headerFont());
    painter.setPen(palette.muted());
    const QStringList headers = shownHeaders();
    const auto header = cells(0, kHeaderHeight);
    for (std::size_t i = 0; i < header.size(); ++i) {
        const Qt::Alignment align = i == 0 || i == 2 ? Qt::AlignLeft : Qt::AlignRight;
        painter.drawText(header[i], int(align | Qt::AlignVCenter), headers[int(i)]);
    }
    const auto rule = [&](int y) { painter.fillRect(QRect(0, y, width(), 1), palette.line()); };
    rule(std::min(kHeaderHeight, height() - 1));

    for (std::size_t r = 0; r < m_rows.size(); ++r) {
        const Row &row = m_rows[r];
        const int top = kHeaderHeight + 1 + int(r) * (kRowHeight + 1);
        const auto cell = cells(top, kRowHeight);
        // Project: icon, name, arrow.
        QRect project = cell[0];
        QColor text = palette.text();
        theme::ProjectIcon::paint(painter, QRectF(project.left(), project.center().y() - 7, 14, 14), row.project.icon,
                                  text);
        painter.setFont(textFont(TextStyle::callout, QFont::DemiBold));
        painter.setPen(text);
        const QRect name = project.adjusted(21, 0, -15, 0);
        const QString shown = painter.fontMetrics().elidedText(QString::fromStdString(row.project.name),
                                                               Qt::ElideRight, name.width());
        painter.drawText(name, int(Qt::AlignLeft | Qt::AlignVCenter), shown);
        const int arrowX = name.left() + painter.fontMetrics().horizontalAdvance(shown) + 7;
        painter.drawPixmap(QPointF(arrowX, project.center().y() - 5),
                           theme::icons::symbolPixmap(QStringLiteral("arrow.up.right"), 8, palette.muted(),
                                                      devicePixelRatioF()));
        painter.setFont(codeFont(TextStyle::callout));
        const auto countCell = [&](const QRect &where, int count) {
            painter.setPen(count == 0 ? palette.muted() : palette.text());
            painter.drawText(where, int(Qt::AlignRight | Qt::AlignVCenter), groupedCount(count));
        };
        countCell(cell[1], row.tasks);
        // Status mix: the compact bar, 6 high, centred.
        {
            const QRect barRect(cell[2].left(), cell[2].center().y() - 3, cell[2].width(), 6);
            QPainterPath capsule;
            capsule.addRoundedRect(QRectF(barRect), 3, 3);
            painter.save();
            painter.setClipPath(capsule);
            QColor track = palette.line();
            track.setAlphaF(0.65f);
            painter.fillRect(barRect, track);
            for (const FlowSegment &segment : flowSegments(row.counts, barRect.width(), true))
                painter.fillRect(QRectF(barRect.left() + segment.x, barRect.top(), segment.width, barRect.height()),
                                 bucketColor(segment.bucket, palette));
            painter.restore();
        }
        for (std::size_t b = 0; b < kTableBuckets.size(); ++b)
            countCell(cell[3 + b], countOf(row.counts, kTableBuckets[b]));
        painter.setFont(codeFont(TextStyle::callout, QFont::DemiBold));
        painter.setPen(palette.text());
        painter.drawText(cell[7], int(Qt::AlignRight | Qt::AlignVCenter),
                         QString::number(projectCompletion(row)) + QLatin1Char('%'));
        if (r + 1 < m_rows.size())
            rule(top + kRowHeight);
    }
    if (hasFocus() && m_current >= 0 && std::size_t(m_current) < m_rows.size())
        theme::paintFocusRing(painter, theme::glassShape(QRectF(rowRect(std::size_t(m_current))).adjusted(4, 3, -4, -3), 6),
                              palette);
}

// Attention tiles.

AttentionTile::AttentionTile(Attention filter, QWidget *parent) : QAbstractButton(parent), m_filter(filter)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setState(0, false);
}

void AttentionTile::setState(int count, bool current)
{
    m_count = count;
    m_current = current;
    setAccessibleName(QString::fromUtf8(title(m_filter)) + QStringLiteral(": ") + QString::number(count));
    setCheckable(true);
    setChecked(current);
    update();
}

bool AttentionTile::sideBySide() const
{
    const QFontMetrics count(theme::paletteOf(this).display(TextStyle::cardFigure, QFont::Medium));
    const QFontMetrics label(textFont(TextStyle::caption));
    return count.horizontalAdvance(groupedCount(m_count)) + 8
               + label.horizontalAdvance(QString::fromUtf8(title(m_filter))) + 28
           <= width();
}

QSize AttentionTile::sizeHint() const
{
    const QFontMetrics count(theme::paletteOf(this).display(TextStyle::cardFigure, QFont::Medium));
    return {120, std::max(64, count.height() + QFontMetrics(textFont(TextStyle::caption)).height() + 2 + 16)};
}

QSize AttentionTile::minimumSizeHint() const
{
    return {40, sizeHint().height()};
}

void AttentionTile::paintEvent(QPaintEvent *)
{
    const Palette palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.fillRect(rect(), m_current ? palette.card() : palette.canvas());
    const bool alert = isAlert(m_filter, m_count);
    if (m_current)
        painter.fillRect(QRect(0, 0, width(), 2), alert ? palette.danger() : palette.accent());
    const QFont countFont = palette.display(TextStyle::cardFigure, QFont::Medium);
    const QFont labelFont = textFont(TextStyle::caption);
    const QFontMetrics countMetrics(countFont);
    const QFontMetrics labelMetrics(labelFont);
    const QString number = groupedCount(m_count);
    const QString label = QString::fromUtf8(title(m_filter));
    const QRect inner = rect().adjusted(14, 0, -14, 0);
    if (sideBySide()) {
        const int baseline = inner.center().y() + countMetrics.ascent() / 2 - 2;
        painter.setFont(countFont);
        painter.setPen(alert ? palette.danger() : palette.text());
        painter.drawText(QPoint(inner.left(), baseline), number);
        painter.setFont(labelFont);
        painter.setPen(alert ? palette.danger() : palette.muted());
        painter.drawText(QPoint(inner.left() + countMetrics.horizontalAdvance(number) + 8, baseline), label);
    } else {
        const int total = countMetrics.height() + 2 + labelMetrics.height();
        const int top = inner.center().y() - total / 2;
        painter.setFont(countFont);
        painter.setPen(alert ? palette.danger() : palette.text());
        painter.drawText(QPoint(inner.left(), top + countMetrics.ascent()), number);
        painter.setFont(labelFont);
        painter.setPen(alert ? palette.danger() : palette.muted());
        painter.drawText(QPoint(inner.left(), top + countMetrics.height() + 2 + labelMetrics.ascent()),
                         labelMetrics.elidedText(label, Qt::ElideRight, inner.width()));
    }
    if (hasFocus())
        theme::paintFocusRing(painter, theme::glassShape(QRectF(rect()).adjusted(2, 2, -2, -2), 4), palette);
}

// Legend items.

LegendItem::LegendItem(ProgressBucket bucket, QWidget *parent) : QAbstractButton(parent), m_bucket(bucket)
{
    const bool interactive = bucket == ProgressBucket::urgent || bucket == ProgressBucket::done;
    setEnabled(true);
    setFocusPolicy(interactive ? Qt::StrongFocus : Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents, !interactive);
    if (interactive)
        setCursor(Qt::PointingHandCursor);
    if (bucket == ProgressBucket::urgent)
        setToolTip(QStringLiteral("Show only Urgent tasks in To do"));
    else if (bucket == ProgressBucket::done)
        setToolTip(QStringLiteral("View recently completed tasks"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCount(0);
}

void LegendItem::setCount(int count)
{
    m_count = count;
    const QString shown = groupedCount(count);
    if (m_bucket == ProgressBucket::urgent)
        setAccessibleName(QStringLiteral("Filter Urgent to-dos: ") + shown);
    else if (m_bucket == ProgressBucket::done)
        setAccessibleName(QStringLiteral("View Done tasks: ") + shown);
    else
        setAccessibleName(QString::fromUtf8(title(m_bucket)) + QLatin1Char(' ') + shown);
    updateGeometry();
    update();
}

QSize LegendItem::sizeHint() const
{
    const QFontMetrics label(textFont(TextStyle::caption));
    const QFontMetrics number(codeFont(TextStyle::caption, QFont::DemiBold));
    return {8 + 5 + label.horizontalAdvance(QString::fromUtf8(title(m_bucket))) + 5
                + number.horizontalAdvance(groupedCount(m_count)) + 2,
            std::max(label.height(), 14)};
}

void LegendItem::paintEvent(QPaintEvent *)
{
    const Palette palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor swatch = bucketColor(m_bucket, palette);
    painter.setPen(Qt::NoPen);
    painter.setBrush(swatch);
    painter.drawRoundedRect(QRectF(0, height() / 2.0 - 4, 8, 8), 2, 2);
    const QFont labelFont = textFont(TextStyle::caption);
    const QFontMetrics labelMetrics(labelFont);
    const int baseline = (height() + labelMetrics.ascent() - labelMetrics.descent()) / 2;
    painter.setFont(labelFont);
    const bool urgentLit = m_bucket == ProgressBucket::urgent && m_count >= 1;
    painter.setPen(urgentLit ? swatch : palette.muted());
    const QString label = QString::fromUtf8(title(m_bucket));
    painter.drawText(QPoint(13, baseline), label);
    painter.setFont(codeFont(TextStyle::caption, QFont::DemiBold));
    painter.setPen(palette.text());
    painter.drawText(QPoint(13 + labelMetrics.horizontalAdvance(label) + 5, baseline), groupedCount(m_count));
    if (hasFocus())
        theme::paintFocusRing(painter, theme::glassShape(QRectF(rect()), 3), palette);
}

} // namespace quillmere::dashboard

#include "moc_DashboardParts.cpp"
