#include "ui/board/KanbanView.h"

#include "model/WorkspaceModel.h"
#include "ui/board/BoardMetrics.h"
#include "ui/board/ColumnView.h"
#include "ui/board/ColumnWell.h"
#include "ui/board/LiftedCardLayer.h"
#include "ui/board/logic/BoardLayout.h"
#include "ui/board/logic/CardText.h"
#include "ui/theme/BoardDropdown.h"
#include "ui/theme/ElidedLabel.h"
#include "ui/theme/Glass.h"
#include "ui/theme/Icons.h"
#include "ui/theme/ProjectIcon.h"
#include "ui/theme/ThemedScrollView.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace icons = quillmere::theme::icons;

namespace quillmere::board {

using namespace theme;

namespace {

// The project options: an ellipsis on a round glass face in the card colour.
class RoundMenuButton : public QToolButton
{
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Palette palette = paletteOf(this);
        paintGlassControl(painter, glassShape(hairlineRect(QRectF(rect())), std::nullopt), palette.card(), palette);
        icons::paintSymbol(painter, QRectF(rect()), QStringLiteral("ellipsis"), BoardPageMetrics::kOptionsSymbolSize,
                           palette.text(), QFont::DemiBold);
    }
};

int toInt(qreal value)
{
    return qRound(value);
}

} // namespace

KanbanView::KanbanView(WorkspaceModel &model, QWidget *parent) : KanbanView(model, Parts{}, parent) {}

KanbanView::KanbanView(WorkspaceModel &model, Parts parts, QWidget *parent)
    : QWidget(parent), m_model(model), m_parts(std::move(parts)), m_drag(this)
{
    setObjectName(QStringLiteral("boardPage"));
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildTitleRow());
    layout->addWidget(buildControlsRow());
    layout->addWidget(buildBoard(), 1);

    m_liftedLayer = new LiftedCardLayer(model, m_drag, this);
    m_liftedLayer->setAccessibleName(QString());
    m_drag.setDropCheck(
        [this](const WorkItem &task, WorkStatus target, const std::optional<std::string> &anchor, bool before) {
            const Workspace *workspace = m_model.store().workspace() ? &*m_model.store().workspace() : nullptr;
            return dropChangesTask(task, target, anchor, before,
                                   DropColumn{.tasks = &column(target)->well().tasks(),
                                              .agentConnectionReady = CardText::agentConnectionReady(workspace),
                                              .doneOrder = m_model.doneOrder()});
        });

    connect(&model.store(), &WorkspaceStore::workspaceChanged, this, &KanbanView::workspaceChanged);
    connect(&model.window(), &WindowState::pageChanged, this, [this] {
        m_drag.reset();
        m_follow.reset();
        updateTitle();
        optionsChanged();
        listChanged(true);
    });
    connect(&model.window(), &WindowState::searchChanged, this, [this] { listChanged(true); });
    connect(&model.viewOptions(), &BoardViewOptions::optionsChanged, this, &KanbanView::optionsChanged);
    connect(&model.window(), &WindowState::selectionChanged, this, [this] {
        for (ColumnView *column : m_columns)
            column->well().viewport()->update();
    });
    connect(&model.window(), &WindowState::isWorkspaceWindowActiveChanged, this, [this] {
        for (ColumnView *column : m_columns)
            column->well().relayoutCards();
    });

    m_shownPriority = model.priority();
    m_shownSort = model.sort();
    m_shownDoneOrder = model.doneOrder();
    updateTitle();
    updateColumns();
    updateCount();
}

KanbanView::~KanbanView() = default;

bool KanbanView::cancelDrag()
{
    if (!m_drag.lifted())
        return false;
    m_drag.reset();
    return true;
}

QWidget *KanbanView::buildTitleRow()
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    const int side = toInt(BoardLayout::kSideInset);
    layout->setContentsMargins(side, BoardPageMetrics::kTitleTop, side, BoardPageMetrics::kTitleBottom);
    layout->setSpacing(BoardPageMetrics::kTitleSpacing);

    m_icon = new ProjectIcon(BoardPageMetrics::kProjectIconSize, row);
    layout->addWidget(m_icon);
    auto *title = new ElidedLabel(RoleLabel::Role::text, BoardPageMetrics::kTitleStyle, Qt::ElideRight, row);
    title->setObjectName(QStringLiteral("boardTitle"));
    title->setAccessibleDescription(QStringLiteral("heading"));
    title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_title = title;
    layout->addWidget(m_title, 0);

    m_options = new RoundMenuButton(row);
    m_options->setObjectName(QStringLiteral("projectOptions"));
    m_options->setAccessibleName(QStringLiteral("Project options"));
    m_options->setToolTip(QStringLiteral("Project options"));
    m_options->setFixedSize(BoardPageMetrics::kOptionsSide, BoardPageMetrics::kOptionsSide);
    m_options->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(m_options);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { fillProjectMenu(menu); });
    m_options->setMenu(menu);
    layout->addWidget(m_options);
    layout->addStretch(1);

    QWidget *search = nullptr;
    if (m_parts.searchField) {
        search = m_parts.searchField(row);
    } else {
        auto *field = new QLineEdit(row);
        field->setObjectName(QStringLiteral("boardSearch"));
        field->setPlaceholderText(QStringLiteral("Search tasks"));
        field->setAccessibleName(QStringLiteral("Search tasks"));
        field->setClearButtonEnabled(true);
        field->setFixedWidth(BoardPageMetrics::kSearchWidth);
        field->setText(QString::fromStdString(m_model.window().search()));
        connect(field, &QLineEdit::textChanged, this,
                [this](const QString &text) { m_model.window().setSearch(text.toStdString()); });
        connect(&m_model.window(), &WindowState::searchChanged, field, [this, field] {
            const QString text = QString::fromStdString(m_model.window().search());
            if (field->text() != text)
                field->setText(text);
        });
        search = field;
    }
    auto *commands = new QHBoxLayout;
    commands->setSpacing(BoardPageMetrics::kCommandSpacing);
    commands->addWidget(search);
    layout->addLayout(commands);

    m_newTask = new QPushButton(QStringLiteral("New task"), row);
    m_newTask->setObjectName(QStringLiteral("newTask"));
    m_newTask->setAccessibleName(QStringLiteral("New task"));
    glassPrimary(m_newTask, false);
    connect(m_newTask, &QPushButton::clicked, this, [this] { m_model.newTask(WorkStatus::todo); });
    commands->addWidget(m_newTask);
    return row;
}

QWidget *KanbanView::buildControlsRow()
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    const int side = toInt(BoardLayout::kSideInset);
    layout->setContentsMargins(side, 0, side, BoardPageMetrics::kControlsBottom);
    layout->setSpacing(BoardPageMetrics::kControlsSpacing);

    m_priority = new BoardDropdown<std::optional<Priority>>(
        QStringLiteral("Priority"), QStringLiteral("line.3.horizontal.decrease"), BoardLayout::priorityChoices(),
        m_model.priority(), &BoardLayout::priorityChoiceLabel, row);
    m_priority->setObjectName(QStringLiteral("priorityFilter"));
    m_priority->setMaximumWidth(BoardPageMetrics::kPriorityWidth);
    connect(m_priority, &BoardDropdownBase::selectionChanged, this, [this] {
        if (m_priority->selection() != m_model.priority())
            m_model.setPriority(m_priority->selection());
    });
    layout->addWidget(m_priority);

    m_sort = new BoardDropdown<BoardSort>(QStringLiteral("Order"), QStringLiteral("arrow.up.arrow.down"),
                                          std::vector<BoardSort>(kAllBoardSorts.begin(), kAllBoardSorts.end()),
                                          m_model.sort(), &BoardLayout::sortLabel, row);
    m_sort->setObjectName(QStringLiteral("boardOrder"));
    m_sort->setMaximumWidth(BoardPageMetrics::kOrderWidth);
    connect(m_sort, &BoardDropdownBase::selectionChanged, this, [this] {
        if (m_sort->selection() != m_model.sort())
            m_model.setSort(m_sort->selection());
    });
    layout->addWidget(m_sort);
    layout->addSpacing(BoardPageMetrics::kCountGap);
    layout->addStretch(1);

    m_count = new QLabel(row);
    m_count->setObjectName(QStringLiteral("taskCount"));
    m_count->setFont(textFont(BoardPageMetrics::kCountStyle));
    layout->addWidget(m_count);
    return row;
}

QWidget *KanbanView::buildBoard()
{
    m_scroll = new ThemedScrollView(Qt::Horizontal, this);
    m_scroll->setWidgetResizable(false);
    m_scroll->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_strip = new QWidget;
    m_strip->setAutoFillBackground(false);
    auto *layout = new QHBoxLayout(m_strip);
    layout->setContentsMargins(toInt(BoardLayout::kSideInset), 0, toInt(BoardLayout::kSideInset),
                               toInt(BoardLayout::kBottomInset));
    layout->setSpacing(toInt(BoardLayout::kColumnGap));
    layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    for (std::size_t i = 0; i < kAllWorkStatuses.size(); ++i) {
        auto *column = new ColumnView(kAllWorkStatuses[i], m_model, m_drag, this, m_strip);
        connect(column, &ColumnView::framesChanged, this, &KanbanView::publishFrames);
        connect(&column->well(), &ColumnWell::focusSideways, this,
                [this, column](int direction, int row) { focusSideways(column, direction, row); });
        connect(&column->well(), &ColumnWell::movedAway, this,
                [this, column](const std::string &id) { m_follow = std::pair(id, column->status()); });
        layout->addWidget(column, 0, Qt::AlignTop);
        m_columns[i] = column;
    }
    m_scroll->setWidget(m_strip);
    m_scroll->installEventFilter(this);
    connect(m_scroll->horizontalScrollBar(), &QScrollBar::valueChanged, this, &KanbanView::publishFrames);
    return m_scroll;
}

std::vector<ColumnView *> KanbanView::columns() const
{
    std::vector<ColumnView *> shown;
    for (ColumnView *column : m_columns) {
        if (!column->isHidden())
            shown.push_back(column);
    }
    return shown;
}

ColumnView *KanbanView::column(WorkStatus status) const
{
    return m_columns[static_cast<std::size_t>(status)];
}

QString KanbanView::titleText() const
{
    return static_cast<ElidedLabel *>(m_title)->fullText();
}

QString KanbanView::countText() const
{
    return m_count->text();
}

// The board chooses by what the change wrote: a field no column reads
// redraws the card alone; one a column reads reads the columns its task left
// or entered; anything beyond the tasks, every column.
void KanbanView::workspaceChanged(const WorkspaceChange &change)
{
    updateTitle();
    if (change.whole) {
        listChanged(false);
        return;
    }
    const BoardColumns columns = m_model.columns();
    if (std::ranges::none_of(change.tasks, [&](const TaskChange &task) { return columns.mayMove(task); }))
        redrawCards(change.tasks);
    else if (!reloadChangedColumns(columns, change.tasks))
        listChanged(false);
}

bool KanbanView::reloadChangedColumns(const BoardColumns &columns, const std::vector<TaskChange> &tasks)
{
    // The columns a changed task stood in or stands in now are read again,
    // keeping the cards of the tasks that did not change; the others stay.
    std::unordered_set<std::string_view> changed;
    for (const TaskChange &task : tasks)
        changed.insert(task.id);
    std::vector<bool> reading(m_columns.size(), false);
    std::unordered_set<std::string_view> placed; // shown before or after
    for (const WorkItem &task : m_model.store().tasks())
        if (changed.contains(task.id))
            if (const std::optional<WorkStatus> now = columns.columnOf(task);
                now && static_cast<std::size_t>(*now) < reading.size()) {
                reading[static_cast<std::size_t>(*now)] = true;
                placed.insert(task.id);
            }
    for (std::size_t i = 0; i < m_columns.size(); ++i)
        for (const WorkItem &task : m_columns[i]->well().tasks())
            if (changed.contains(task.id)) {
                reading[i] = true;
                placed.insert(task.id);
            }
    // A task the filter hides, then or now, still interleaves the projects
    // on the page of all tasks, in a column no card tells.
    if (columns.acrossProjects() && columns.filtering() && placed.size() < changed.size())
        return false;
    m_publishing = true;
    for (std::size_t i = 0; i < m_columns.size(); ++i)
        if (reading[i])
            m_columns[i]->reload(&changed);
    m_publishing = false;
    updateColumns();
    updateCount();
    publishFrames();
    followMovedCard();
    return true;
}

// Every changed task stands where it stood: the cards that show them are
// drawn and measured again, and nothing else.
void KanbanView::redrawCards(const std::vector<TaskChange> &tasks)
{
    std::unordered_map<std::string_view, const WorkItem *> now;
    for (const TaskChange &task : tasks)
        now.emplace(task.id, nullptr);
    for (const WorkItem &task : m_model.store().tasks())
        if (const auto it = now.find(task.id); it != now.end() && (!it->second || it->second->deleted))
            it->second = &task;
    std::vector<const WorkItem *> changed;
    for (const auto &[id, task] : now)
        if (task)
            changed.push_back(task);
    if (!changed.empty())
        for (ColumnView *column : m_columns)
            column->well().updateTasks(changed);
}

void KanbanView::listChanged(bool resetPages)
{
    // Until every column has read the new snapshot, the others still point
    // into the one it replaced: gather their frames only afterwards.
    m_publishing = true;
    for (ColumnView *column : m_columns) {
        if (resetPages)
            column->resetPage();
        column->reload();
    }
    m_publishing = false;
    updateColumns();
    updateCount();
    publishFrames();
    followMovedCard();
}

void KanbanView::optionsChanged()
{
    const std::optional<Priority> priority = m_model.priority();
    const BoardSort sort = m_model.sort();
    const pairwell::DoneOrder doneOrder = m_model.doneOrder();
    m_priority->setSelection(priority);
    m_sort->setSelection(sort);
    const bool listReset = priority != m_shownPriority || sort != m_shownSort;
    const bool doneReset = doneOrder != m_shownDoneOrder;
    m_shownPriority = priority;
    m_shownSort = sort;
    m_shownDoneOrder = doneOrder;
    if (listReset) {
        listChanged(true);
    } else if (doneReset) {
        listChanged(false);
    }
    if (doneReset)
        column(WorkStatus::done)->doneOrderChanged();
}

void KanbanView::updateTitle()
{
    const Board *board = m_model.board();
    m_icon->setVisible(board != nullptr);
    m_options->setVisible(board != nullptr);
    const Palette palette = paletteOf(this);
    m_title->setFont(palette.display(BoardPageMetrics::kTitleStyle, QFont::DemiBold));
    static_cast<ElidedLabel *>(m_title)->setFullText(board ? QString::fromStdString(board->name)
                                                           : QStringLiteral("All tasks"));
    m_title->updateGeometry();
    if (board)
        m_icon->setKey(board->icon);
    QPalette muted = m_icon->palette();
    muted.setColor(QPalette::WindowText, palette.muted());
    m_icon->setPalette(muted);
    m_options->setIcon(QIcon(icons::symbolPixmap(QStringLiteral("ellipsis"), BoardPageMetrics::kOptionsSymbolSize,
                                                 palette.text(), devicePixelRatioF(), QFont::DemiBold)));
    // The plus takes the label's colour: on the accent fill.
    m_newTask->setIcon(QIcon(icons::symbolPixmap(QStringLiteral("plus"), BoardPageMetrics::kNewTaskSymbolSize,
                                                 palette.onAccentShade(), devicePixelRatioF(), QFont::DemiBold)));
    const int side = qRound(icons::symbolSide(BoardPageMetrics::kNewTaskSymbolSize));
    m_newTask->setIconSize(QSize(side, side));
    QPalette countColour = m_count->palette();
    countColour.setColor(QPalette::WindowText, palette.muted());
    m_count->setPalette(countColour);
}

void KanbanView::updateCount()
{
    qint64 total = 0;
    for (ColumnView *column : m_columns)
        total += static_cast<qint64>(column->well().tasks().size());
    m_count->setText(BoardLayout::taskCount(total));
}

void KanbanView::updateColumns()
{
    const Workspace *workspace = m_model.store().workspace() ? &*m_model.store().workspace() : nullptr;
    const bool sentHasTasks = !column(WorkStatus::sent)->well().tasks().empty();
    const std::vector<WorkStatus> visible =
        BoardLayout::visibleStatuses(CardText::agentConnectionReady(workspace), sentHasTasks);
    for (ColumnView *c : m_columns)
        c->setHidden(std::find(visible.begin(), visible.end(), c->status()) == visible.end());
    for (std::size_t i = 0; i < visible.size(); ++i)
        column(visible[i])
            ->well()
            .setNeighbours(i > 0 ? std::optional(visible[i - 1]) : std::nullopt,
                           i + 1 < visible.size() ? std::optional(visible[i + 1]) : std::nullopt);
    layoutColumns();
}

// Left and Right walk the shown columns that have cards.
void KanbanView::focusSideways(ColumnView *from, int direction, int row)
{
    m_follow.reset(); // the user has taken the focus elsewhere
    const std::vector<ColumnView *> shown = columns();
    auto at = std::find(shown.begin(), shown.end(), from);
    if (at == shown.end())
        return;
    for (auto i = at - shown.begin() + direction; i >= 0 && i < static_cast<std::ptrdiff_t>(shown.size());
         i += direction) {
        ColumnWell &well = shown[static_cast<std::size_t>(i)]->well();
        if (well.tasks().empty())
            continue;
        well.focusCard(static_cast<std::size_t>(row));
        well.setFocus(Qt::OtherFocusReason);
        return;
    }
}

void KanbanView::followMovedCard()
{
    if (!m_follow)
        return;
    const auto &[id, from] = *m_follow;
    for (ColumnView *c : columns()) {
        const auto &tasks = c->well().tasks();
        const auto it = std::find_if(tasks.begin(), tasks.end(), [&](const WorkItem &t) { return t.id == id; });
        if (it == tasks.end() || c->status() == from)
            continue;
        // Only while the keyboard is on the board: a sheet that opened over
        // it (a send to an agent) keeps its focus.
        if (isAncestorOf(QApplication::focusWidget())) {
            c->well().focusCard(static_cast<std::size_t>(it - tasks.begin()));
            c->well().setFocus(Qt::OtherFocusReason);
        }
        m_follow.reset();
        return;
    }
}

void KanbanView::layoutColumns()
{
    const auto shown = columns();
    const int n = static_cast<int>(shown.size());
    qreal headings = 0;
    for (ColumnView *c : shown)
        headings = std::max(headings, c->headingWidth());
    // The area inside the frame and without bars; whole pixels rounded down,
    // so the columns never add up to a pixel more than the area and call up
    // a scroll bar.
    const QSizeF size = BoardLayout::columnSize(QSizeF(m_scroll->maximumViewportSize()), n, std::ceil(headings));
    const int columnWidth = static_cast<int>(std::floor(size.width()));
    for (ColumnView *c : shown)
        c->setFixedSize(columnWidth, toInt(size.height()));
    const qreal width = 2 * BoardLayout::kSideInset + n * columnWidth + (n - 1) * BoardLayout::kColumnGap;
    m_strip->setFixedSize(toInt(width), toInt(size.height() + BoardLayout::kBottomInset));
}

void KanbanView::fillProjectMenu(QMenu *menu)
{
    menu->clear();
    const Board *current = m_model.board();
    if (!current)
        return;
    const Board board = *current;
    if (m_parts.projectActions) {
        m_parts.projectActions(menu, board);
        return;
    }
    menu->addAction(QStringLiteral("Rename project"), this, [this, board] {
        m_model.window().setSheet(WorkspaceSheet{.value = WorkspaceSheet::Project{.board = board}});
    });
    menu->addAction(QStringLiteral("Change icon"), this, [this, board] {
        m_model.window().setSheet(WorkspaceSheet{.value = WorkspaceSheet::Icon{.board = board}});
    });
    menu->addAction(QStringLiteral("Agent folder…"), this, [this, board] {
        m_model.window().setSheet(WorkspaceSheet{.value = WorkspaceSheet::ProjectFolder{.board = board}});
    });
}

void KanbanView::publishFrames()
{
    if (m_publishing)
        return;
    m_publishing = true;
    DragFrames frames;
    frames.insert_or_assign(DragArea::viewport(), QRectF(m_scroll->viewport()->mapTo(this, QPoint(0, 0)),
                                                         QSizeF(m_scroll->viewport()->size())));
    for (ColumnView *c : columns())
        c->collectFrames(frames);
    if (frames != m_drag.frames()) {
        m_drag.setFrames(std::move(frames));
        if (const auto point = m_drag.point())
            m_drag.update(*point);
    }
    m_publishing = false;
}

void KanbanView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_liftedLayer->setGeometry(rect());
    m_liftedLayer->raise();
}

bool KanbanView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_scroll && event->type() == QEvent::Resize) {
        layoutColumns();
        publishFrames();
    }
    return QWidget::eventFilter(watched, event);
}

void KanbanView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_drag.reset();
}

void KanbanView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        updateTitle();
        for (ColumnView *c : m_columns)
            c->well().relayoutCards();
    }
}

} // namespace quillmere::board

#include "moc_KanbanView.cpp"
