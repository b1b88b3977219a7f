#include "ui/window/TaskRowList.h"

#include "ui/board/logic/BoardLayout.h"
#include "ui/theme/Glass.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Palette.h"
#include "ui/theme/ThemedScrollView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

using quillmere::WorkItem;
using quillmere::WorkStatus;

namespace {

constexpr int kPadding = 13;
constexpr int kSpacing = 8;
constexpr int kCardHeight = 64;

QRect cardRect(const QRect &item)
{
    return item.adjusted(0, 0, 0, -kSpacing);
}

// Right-aligned controls of a row, from the trailing edge.
struct Controls
{
    QRect first;  // "Reopen" / "Restore"
    QRect second; // the menu / the trash icon
};

Controls controlsOf(TaskRowList::Kind kind, const QRect &card)
{
    const QFontMetrics metrics(uiFont(13));
    const int height = 30;
    const int top = card.center().y() - height / 2 + 1;
    const int iconSide = 28;
    const QString label = kind == TaskRowList::Kind::archive ? QStringLiteral("Reopen") : QStringLiteral("Restore");
    const int labelWidth = metrics.horizontalAdvance(label) + 24;
    QRect second(card.right() - kPadding - iconSide + 1, card.center().y() - iconSide / 2 + 1, iconSide, iconSide);
    QRect first(second.left() - 8 - labelWidth, top, labelWidth, height);
    return {first, second};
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
            return QString::fromStdString(row.task.title);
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
        return {200, kCardHeight + kSpacing};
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
        paintSurface(*painter, QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 8, fill, palette);

        int left = card.left() + kPadding;
        if (m_kind == TaskRowList::Kind::recent) {
            icons::paintSymbol(*painter, QRectF(left, card.center().y() - 8, 16, 16),
                               quillmere::ColumnRules::symbol(row.task.status), 13, palette.accent());
            left += 16 + 12;
        }
        int right = card.right() - kPadding;
        if (m_kind == TaskRowList::Kind::recent && !row.time.isEmpty()) {
            painter->setFont(uiFont(11));
            painter->setPen(palette.muted());
            const int width = painter->fontMetrics().horizontalAdvance(row.time);
            painter->drawText(QRect(right - width, card.top(), width, card.height()), Qt::AlignVCenter, row.time);
            right -= width + 8;
        } else if (m_kind != TaskRowList::Kind::recent) {
            const Controls controls = controlsOf(m_kind, card);
            paintControls(*painter, controls, palette);
            right = controls.first.left() - 8;
        }

        const int top = card.top() + kPadding;
        int titleLeft = left;
        if (row.task.taskKey) {
            const QString key = QString::fromStdString(*row.task.taskKey);
            painter->setFont(uiFont(11, QFont::Medium, true));
            painter->setPen(palette.muted());
            const int width = painter->fontMetrics().horizontalAdvance(key);
            painter->drawText(QRect(left, top, width, 18), Qt::AlignVCenter, key);
            titleLeft += width + 6;
        }
        painter->setFont(uiFont(13, m_kind == TaskRowList::Kind::recent ? QFont::DemiBold : QFont::Medium));
        painter->setPen(palette.text());
        const QString title = painter->fontMetrics().elidedText(QString::fromStdString(row.task.title), Qt::ElideRight,
                                                                std::max(0, right - titleLeft));
        painter->drawText(QRect(titleLeft, top, std::max(0, right - titleLeft), 18), Qt::AlignVCenter, title);

        QString detail = row.project;
        if (m_kind == TaskRowList::Kind::recent)
            detail += QStringLiteral(" · ") + QString::fromUtf8(quillmere::displayTitle(row.task.status));
        painter->setFont(uiFont(11));
        painter->setPen(palette.muted());
        detail = painter->fontMetrics().elidedText(detail, Qt::ElideRight, std::max(0, right - left));
        painter->drawText(QRect(left, top + 22, std::max(0, right - left), 16), Qt::AlignVCenter, detail);
        painter->restore();
    }

private:
    void paintControls(QPainter &painter, const Controls &controls, const Palette &palette) const
    {
        const GlassActionLook look = glassActionLook(GlassAction{}, palette, true, false);
        if (look.fill)
            paintGlassControl(painter, glassShape(controls.first, std::nullopt), *look.fill, palette);
        painter.setFont(uiFont(13));
        painter.setPen(look.label);
        painter.drawText(controls.first, Qt::AlignCenter,
                         m_kind == TaskRowList::Kind::archive ? QStringLiteral("Reopen") : QStringLiteral("Restore"));
        if (m_kind == TaskRowList::Kind::archive)
            icons::paintSymbol(painter, controls.second, QStringLiteral("ellipsis"), 13, palette.text());
        else
            icons::paintSymbol(painter, controls.second, QStringLiteral("trash"), 13, palette.danger());
    }

    TaskRowList::Kind m_kind;
};

} // namespace

TaskRowList::TaskRowList(Kind kind, QWidget *parent) : QListView(parent), m_kind(kind), m_model(new Model(this))
{
    setModel(m_model);
    setItemDelegate(new RowDelegate(kind, this));
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(true);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    for (QScrollBar *bar : {horizontalScrollBar(), verticalScrollBar()})
        bar->setProperty(ThemedScrollView::kThemedProperty, true);
}

void TaskRowList::setRows(std::vector<Row> rows)
{
    m_model->replace(std::move(rows));
}

const std::vector<TaskRowList::Row> &TaskRowList::rows() const
{
    return m_model->rows;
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
        return m_kind == Kind::archive ? QRect(card.topLeft(), QPoint(controls.first.left() - 8, card.bottom()))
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
        if (!rect.isEmpty() && rect.contains(event->position().toPoint())) {
            const WorkItem task = m_model->rows[static_cast<std::size_t>(index.row())].task;
            emit activated(task, part, viewport()->mapToGlobal(rect.bottomLeft()));
            return;
        }
    }
}
