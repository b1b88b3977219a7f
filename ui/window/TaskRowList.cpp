#include "ui/window/TaskRowList.h"

#include "ui/board/logic/BoardLayout.h"
#include "ui/theme/Glass.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Palette.h"
#include "ui/theme/TextStyle.h"
#include "ui/theme/ThemedScrollView.h"
#include "ui/window/TaskRowListMetrics.h"
#include "ui/window/WindowRules.h"
#include "ui/theme/core/ShownText.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

namespace icons = quillmere::theme::icons;

namespace quillmere::window {

using namespace theme;

using M = TaskRowMetrics;

namespace {

QRect cardRect(const QRect &item)
{
    return item.adjusted(0, 0, 0, -M::kSpacing);
}

QString buttonLabel(TaskRowList::Kind kind)
{
    return kind == TaskRowList::Kind::archive ? QStringLiteral("Reopen") : QStringLiteral("Restore");
}

// Right-aligned controls of a row, from the trailing edge.
struct Controls
{
    QRect first;  // "Reopen" / "Restore"
    QRect second; // the menu / the trash icon
};

Controls controlsOf(TaskRowList::Kind kind, const QRect &card)
{
    const QFontMetrics metrics(textFont(M::kButtonStyle, QFont::DemiBold));
    const int labelWidth = metrics.horizontalAdvance(buttonLabel(kind)) + 2 * M::kButtonPadding;
    const QRect second(card.right() - M::kPadding - M::kIconSide + 1, card.center().y() - M::kIconSide / 2 + 1,
                       M::kIconSide, M::kIconSide);
    const QRect first(second.left() - M::kControlGap - labelWidth, card.center().y() - M::kButtonHeight / 2 + 1,
                      labelWidth, M::kButtonHeight);
    return {first, second};
}

// The accessible name of a task: "KEY, Title" or the title, as the cards have it.
QString taskName(const WorkItem &task)
{
    const QString title = QString::fromStdString(task.title);
    return task.taskKey ? QString::fromStdString(*task.taskKey) + QStringLiteral(", ") + title : title;
}

} // namespace

class TaskRowList::Model : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;
    std::vector<Row> rows;

    void replace(std::vector<Row> next)
    {
        beginResetModel();
        rows = std::move(next);
        endResetModel();
    }

    int rowCount(const QModelIndex &parent) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(rows.size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= static_cast<int>(rows.size()))
            return {};
        const Row &row = rows[static_cast<std::size_t>(index.row())];
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return taskName(row.task);
        if (role == Qt::ToolTipRole)
            return QString::fromStdString(row.task.title);
        return {};
    }
};

namespace {

class RowDelegate : public QStyledItemDelegate
{
public:
    RowDelegate(TaskRowList::Kind kind, QObject *parent) : QStyledItemDelegate(parent), m_kind(kind) {}

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return {M::kMinimumWidth, M::kCardHeight + M::kSpacing};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const auto *list = static_cast<const TaskRowList *>(option.widget);
        const TaskRowList::Row &row = list->rows()[static_cast<std::size_t>(index.row())];
        const Palette palette = paletteOf(option.widget);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect card = cardRect(option.rect);
        std::optional<QColor> fill;
        if (m_kind != TaskRowList::Kind::trash && (option.state & QStyle::State_MouseOver))
            fill = palette.hoverShade();
        paintSurface(*painter, hairlineRect(QRectF(card)), M::kRadius, fill, palette);

        int left = card.left() + M::kPadding;
        if (m_kind == TaskRowList::Kind::recent) {
            icons::paintSymbol(*painter,
                               QRectF(left, card.center().y() - M::kStatusSide / 2, M::kStatusSide, M::kStatusSide),
                               board::ColumnRules::symbol(row.task.status), M::kStatusSymbolSize, palette.accent());
            left += M::kStatusSide + M::kStatusGap;
        }
        int right = card.right() - M::kPadding;
        if (m_kind == TaskRowList::Kind::recent && !row.time.isEmpty()) {
            painter->setFont(textFont(M::kDetailStyle));
            painter->setPen(palette.muted());
            const int width = painter->fontMetrics().horizontalAdvance(row.time);
            painter->drawText(QRect(right - width, card.top(), width, card.height()), Qt::AlignVCenter, row.time);
            right -= width + M::kControlGap;
        } else if (m_kind != TaskRowList::Kind::recent) {
            const Controls controls = controlsOf(m_kind, card);
            paintControls(*painter, controls, palette);
            right = controls.first.left() - M::kControlGap;
        }
        paintTexts(*painter, row, QRect(QPoint(left, card.top() + M::kPadding), QPoint(right, card.bottom())), palette);
        if (list->hasFocus() && list->currentRow() == index.row())
            paintFocus(*painter, list->partRect(index.row(), list->focusedPart()), palette);
        painter->restore();
    }

private:
    void paintTexts(QPainter &painter, const TaskRowList::Row &row, const QRect &box, const Palette &palette) const
    {
        int titleLeft = box.left();
        if (row.task.taskKey) {
            const QString key = QString::fromStdString(*row.task.taskKey);
            painter.setFont(codeFont(M::kKeyStyle, QFont::Medium));
            painter.setPen(palette.muted());
            const int width = painter.fontMetrics().horizontalAdvance(key);
            painter.drawText(QRect(box.left(), box.top(), width, M::kTitleHeight), Qt::AlignVCenter, key);
            titleLeft += width + M::kKeyGap;
        }
        const bool recent = m_kind == TaskRowList::Kind::recent;
        painter.setFont(textFont(M::kTitleStyle, recent ? QFont::DemiBold : QFont::Medium));
        painter.setPen(palette.text());
        const int titleWidth = std::max(0, box.right() - titleLeft);
        painter.drawText(
            QRect(titleLeft, box.top(), titleWidth, M::kTitleHeight), Qt::AlignVCenter,
            painter.fontMetrics().elidedText(shownText(row.task.title), Qt::ElideRight, titleWidth));
        QString detail = shownText(row.project);
        if (recent)
            detail += QStringLiteral(" · ") + QString::fromUtf8(quillmere::displayTitle(row.task.status));
        painter.setFont(textFont(M::kDetailStyle));
        painter.setPen(palette.muted());
        const int width = std::max(0, box.width());
        painter.drawText(QRect(box.left(), box.top() + M::kDetailTop, width, M::kDetailHeight), Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(detail, Qt::ElideRight, width));
    }

    void paintControls(QPainter &painter, const Controls &controls, const Palette &palette) const
    {
        const GlassActionLook look = glassActionLook(GlassAction{}, palette, true, false);
        if (look.fill)
            paintGlassControl(painter, glassShape(controls.first, std::nullopt), *look.fill, palette);
        painter.setFont(textFont(M::kButtonStyle, QFont::DemiBold));
        painter.setPen(look.label);
        painter.drawText(controls.first, Qt::AlignCenter, buttonLabel(m_kind));
        if (m_kind == TaskRowList::Kind::archive)
            icons::paintSymbol(painter, controls.second, QStringLiteral("ellipsis"), M::kSymbolSize, palette.text());
        else
            icons::paintSymbol(painter, controls.second, QStringLiteral("trash"), M::kSymbolSize, palette.danger());
    }

    static void paintFocus(QPainter &painter, const QRect &part, const Palette &palette)
    {
        if (part.isEmpty())
            return;
        painter.setPen(QPen(palette.actionAccent(), M::kFocusRing));
        painter.setBrush(Qt::NoBrush);
        const QRectF ring = QRectF(part).adjusted(1, 1, -1, -1);
        const qreal radius = std::min<qreal>(M::kRadius, std::min(ring.width(), ring.height()) / 2);
        painter.drawRoundedRect(ring, radius, radius);
    }

    TaskRowList::Kind m_kind;
};

} // namespace

TaskRowList::TaskRowList(Kind kind, QWidget *parent) : QListView(parent), m_kind(kind), m_model(new Model(this))
{
    installTaskRowAccessibility();
    setModel(m_model);
    setItemDelegate(new RowDelegate(kind, this));
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(true);
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    for (QScrollBar *bar : {horizontalScrollBar(), verticalScrollBar()})
        bar->setProperty(ThemedScrollView::kThemedProperty, true);
}

TaskRowList::~TaskRowList() = default;

void TaskRowList::setRows(std::vector<Row> rows)
{
    // The keyboard stays on the same task when the list is rebuilt around it.
    const int current = currentRow();
    const std::string focusedId = current >= 0 ? m_model->rows[static_cast<std::size_t>(current)].task.id : "";
    forgetAccessibleRows();
    m_model->replace(std::move(rows));
    for (std::size_t i = 0; i < m_model->rows.size(); ++i) {
        if (!focusedId.empty() && m_model->rows[i].task.id == focusedId)
            setCurrentIndex(m_model->index(static_cast<int>(i)));
    }
}

const std::vector<TaskRowList::Row> &TaskRowList::rows() const
{
    return m_model->rows;
}

int TaskRowList::currentRow() const
{
    const QModelIndex index = currentIndex();
    return index.isValid() ? index.row() : -1;
}

std::vector<TaskRowList::Part> TaskRowList::pressableParts() const
{
    switch (m_kind) {
    case Kind::recent:
        return {Part::row};
    case Kind::archive:
        return {Part::row, Part::reopen, Part::more};
    case Kind::trash:
        return {Part::restore, Part::purge};
    }
    return {};
}

QRect TaskRowList::partRect(int index, Part part) const
{
    const QRect item = visualRect(m_model->index(index));
    if (item.isEmpty())
        return {};
    const QRect card = cardRect(item);
    if (m_kind == Kind::recent)
        return part == Part::row ? card : QRect();
    const Controls controls = controlsOf(m_kind, card);
    switch (part) {
    case Part::row:
        return m_kind == Kind::archive
                   ? QRect(card.topLeft(), QPoint(controls.first.left() - M::kControlGap, card.bottom()))
                   : QRect();
    case Part::reopen:
        return m_kind == Kind::archive ? controls.first : QRect();
    case Part::more:
        return m_kind == Kind::archive ? controls.second : QRect();
    case Part::restore:
        return m_kind == Kind::trash ? controls.first : QRect();
    case Part::purge:
        return m_kind == Kind::trash ? controls.second : QRect();
    case Part::none:
        break;
    }
    return {};
}

QString TaskRowList::partName(int index, Part part) const
{
    if (index < 0 || index >= static_cast<int>(m_model->rows.size()))
        return {};
    const WorkItem &task = m_model->rows[static_cast<std::size_t>(index)].task;
    switch (part) {
    case Part::row:
        return taskName(task);
    case Part::reopen:
    case Part::restore:
        return buttonLabel(m_kind);
    case Part::more:
        return QString::fromStdString(moreActionsLabel(task));
    case Part::purge:
        return QString::fromStdString(purgeLabel(task));
    case Part::none:
        break;
    }
    return {};
}

void TaskRowList::press(int index, Part part)
{
    const QRect rect = partRect(index, part);
    if (rect.isEmpty())
        return;
    const WorkItem task = m_model->rows[static_cast<std::size_t>(index)].task;
    emit activated(task, part, viewport()->mapToGlobal(rect.bottomLeft()));
}

void TaskRowList::focusPart(int index, Part part)
{
    const auto parts = pressableParts();
    if (std::find(parts.begin(), parts.end(), part) == parts.end())
        return;
    m_focusedPart = part;
    setCurrentIndex(m_model->index(index));
    viewport()->update();
    announceFocus();
}

bool TaskRowList::stepPart(int direction)
{
    const auto parts = pressableParts();
    const auto at = std::find(parts.begin(), parts.end(), m_focusedPart);
    const auto position = at == parts.end() ? 0 : at - parts.begin();
    const auto next = position + direction;
    if (currentRow() < 0 || next < 0 || next >= static_cast<std::ptrdiff_t>(parts.size()))
        return false;
    focusPart(currentRow(), parts[static_cast<std::size_t>(next)]);
    return true;
}

void TaskRowList::mouseReleaseEvent(QMouseEvent *event)
{
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid())
        return;
    for (Part part : {Part::reopen, Part::more, Part::restore, Part::purge, Part::row}) {
        const QRect rect = partRect(index.row(), part);
        if (!rect.isEmpty() && rect.contains(event->position().toPoint()))
            return press(index.row(), part);
    }
}

void TaskRowList::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (currentRow() >= 0 && m_focusedPart != Part::none)
            press(currentRow(), m_focusedPart);
        return;
    case Qt::Key_Menu:
        // The menu key opens a row's "…" where it has one.
        if (currentRow() >= 0 && m_kind == Kind::archive)
            press(currentRow(), Part::more);
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
        stepPart(event->key() == Qt::Key_Right ? 1 : -1);
        return;
    default:
        QListView::keyPressEvent(event);
    }
}

bool TaskRowList::focusNextPrevChild(bool next)
{
    // Tab walks the controls of the current row, then leaves the list.
    if (hasFocus() && stepPart(next ? 1 : -1))
        return true;
    return QListView::focusNextPrevChild(next);
}

void TaskRowList::focusInEvent(QFocusEvent *event)
{
    QListView::focusInEvent(event);
    if (m_model->rows.empty())
        return;
    const auto parts = pressableParts();
    const int row = std::max(currentRow(), 0);
    // Tab lands on the row's first control, Shift+Tab on its last; coming
    // back from a menu keeps the control that opened it.
    Part part = m_focusedPart == Part::none ? parts.front() : m_focusedPart;
    if (event->reason() == Qt::TabFocusReason)
        part = parts.front();
    else if (event->reason() == Qt::BacktabFocusReason)
        part = parts.back();
    focusPart(row, part);
}

void TaskRowList::focusOutEvent(QFocusEvent *event)
{
    QListView::focusOutEvent(event);
    viewport()->update();
}

void TaskRowList::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QListView::currentChanged(current, previous);
    if (m_focusedPart == Part::none && current.isValid())
        m_focusedPart = pressableParts().front();
    viewport()->update();
    if (current != previous)
        announceFocus();
}

} // namespace quillmere::window

#include "moc_TaskRowList.cpp"
