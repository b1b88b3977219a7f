#include "ui/dashboard/DashboardView.h"

#include "model/WorkspaceModel.h"
#include "ui/board/logic/CalendarDay.h"
#include "ui/dashboard/DashboardAgentActivity.h"
#include "ui/dashboard/DashboardCapture.h"
#include "ui/dashboard/DashboardParts.h"
#include "ui/dashboard/DashboardTask.h"
#include "ui/dashboard/logic/DashboardTexts.h"
#include "ui/theme/BoardDropdown.h"
#include "ui/theme/ButtonSymbol.h"
#include "ui/theme/Glass.h"
#include "ui/theme/Icons.h"
#include "ui/theme/RoleLabel.h"
#include "ui/theme/TextStyle.h"
#include "ui/theme/ThemedScrollView.h"

#include <QAccessible>
#include <QActionGroup>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>
#include <QVBoxLayout>

namespace quillmere::dashboard {

using namespace theme;

namespace {

constexpr std::array<pairwell::OpenTaskSort, 3> kSorts{pairwell::OpenTaskSort::newest, pairwell::OpenTaskSort::priority,
                                                       pairwell::OpenTaskSort::dueDate};

// A column on the card colour with the surface's line, clipped to its corners.
class CardFrame : public QWidget
{
public:
    explicit CardFrame(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        theme::paintSurface(painter, QRectF(rect()), 10, std::nullopt, paletteOf(this));
    }
};

// A plain area in the canvas colour (the task list's background).
class CanvasArea : public QWidget
{
public:
    explicit CanvasArea(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), paletteOf(this).canvas());
    }
};

// A 1-point line across or down, in the line colour.
class Rule : public QWidget
{
public:
    Rule(Qt::Orientation orientation, QWidget *parent) : QWidget(parent)
    {
        if (orientation == Qt::Horizontal)
            setFixedHeight(1);
        else
            setFixedWidth(1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), paletteOf(this).line());
    }
};

// The overview row's frame: a line along its top and bottom edge.
class OverviewFrame : public QWidget
{
public:
    explicit OverviewFrame(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QColor line = paletteOf(this).line();
        painter.fillRect(QRect(0, 0, width(), 1), line);
        painter.fillRect(QRect(0, height() - 1, width(), 1), line);
    }
};

QLabel *sectionTitle(const QString &text, QWidget *parent)
{
    auto *title = new RoleLabel(text, TextStyle::sectionTitle, RoleLabel::Role::text, parent);
    title->setFont(paletteOf(parent).display(TextStyle::sectionTitle, QFont::DemiBold));
    title->setAccessibleDescription(QStringLiteral("heading"));
    return title;
}

} // namespace

QString sortTitle(pairwell::OpenTaskSort sort)
{
    switch (sort) {
    case pairwell::OpenTaskSort::newest:
        return QStringLiteral("Newest first");
    case pairwell::OpenTaskSort::priority:
        return QStringLiteral("Priority");
    case pairwell::OpenTaskSort::dueDate:
        return QStringLiteral("Due date");
    }
    return {};
}

pairwell::OpenTaskSort storedSort(const QSettings *settings)
{
    if (!settings)
        return pairwell::OpenTaskSort::newest;
    const QString stored = settings->value(QLatin1String(DashboardView::kSortKey)).toString();
    for (const pairwell::OpenTaskSort sort : kSorts)
        if (sortTitle(sort) == stored)
            return sort;
    return pairwell::OpenTaskSort::newest;
}

void storeSort(QSettings *settings, pairwell::OpenTaskSort sort)
{
    if (settings)
        settings->setValue(QLatin1String(DashboardView::kSortKey), sortTitle(sort));
}

DashboardView::DashboardView(quillmere::WorkspaceModel &model, QWidget *parent)
    : QWidget(parent), m_model(model), m_midnight(new MidnightClock(this))
{
    setObjectName(QStringLiteral("dashboardPage"));
    m_choice.sort = storedSort(m_model.defaults());

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new theme::ThemedScrollView(Qt::Vertical, this);
    m_scroll->setObjectName(QStringLiteral("Dashboard tasks viewport"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(m_scroll);

    auto *holder = new QWidget(m_scroll);
    holder->setAutoFillBackground(false);
    auto *centre = new QHBoxLayout(holder);
    centre->setContentsMargins(0, 0, 0, 0);
    m_column = new QWidget(holder);
    m_column->setObjectName(QStringLiteral("dashboardColumn"));
    m_column->setMaximumWidth(kMaximumWidth);
    centre->addStretch(0);
    centre->addWidget(m_column, 1);
    centre->addStretch(0);
    m_sections = new QVBoxLayout(m_column);
    m_sections->setContentsMargins(35, 31, 35, 31);
    m_sections->setSpacing(26);
    m_sections->addWidget(buildHeader());
    m_sections->addWidget(buildOverview());
    m_activityIndex = m_sections->count();
    m_sections->addWidget(buildTaskCard());
    m_sections->addWidget(buildProjects());
    m_sections->addWidget(buildLinks());
    m_sections->addStretch(1);
    m_scroll->setWidget(holder);
    m_scroll->viewport()->installEventFilter(this);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { checkBoundary(); });

    buildMenu();
    buildToolbarButton();
    replacePanels();
    connect(&m_model.store(), &quillmere::WorkspaceStore::workspaceChanged, this, &DashboardView::refresh);
    // Due labels, the header's date and what counts as overdue move on at
    // midnight without waiting for a snapshot.
    connect(m_midnight, &MidnightClock::dayChanged, this, &DashboardView::refresh);
    refresh();
}

DashboardView::~DashboardView() = default;

void DashboardView::setNow(MidnightClock::Now now)
{
    m_midnight->setNow(std::move(now));
    refresh();
}

QString DashboardView::todayKey() const
{
    return board::CalendarDay::key(m_midnight->today());
}

QWidget *DashboardView::buildHeader()
{
    auto *header = new QWidget(m_column);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(9);
    m_date = new RoleLabel(QString(), TextStyle::caption2, RoleLabel::Role::muted, header);
    m_date->setObjectName(QStringLiteral("dashboardDate"));
    QFont dateFont = m_date->font();
    dateFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.9);
    m_date->setFont(dateFont);
    lines->addWidget(m_date);
    auto *title =
        new RoleLabel(QStringLiteral("Your day, at a glance."), TextStyle::greeting, RoleLabel::Role::text, header);
    title->setFont(paletteOf(this).display(TextStyle::greeting, QFont::DemiBold));
    title->setAccessibleDescription(QStringLiteral("heading"));
    lines->addWidget(title);
    m_subtitle = new RoleLabel(QString(), TextStyle::callout, RoleLabel::Role::muted, header);
    m_subtitle->setObjectName(QStringLiteral("dashboardSubtitle"));
    lines->addWidget(m_subtitle);
    row->addLayout(lines, 1);
    m_scopePicker = new theme::BoardDropdown<std::string>(
        QStringLiteral("Project"), QStringLiteral("folder"), {std::string()}, std::string(),
        [this](const std::string &id) {
            return id.empty() ? QStringLiteral("All projects")
                              : QString::fromStdString(m_model.store().projectName(id));
        },
        header);
    m_scopePicker->setObjectName(QStringLiteral("dashboardScope"));
    m_scopePicker->setCompact(true);
    m_scopePicker->setFixedWidth(190);
    connect(m_scopePicker, &theme::BoardDropdownBase::selectionChanged, this,
            [this] { setScope(m_scopePicker->selection()); });
    row->addWidget(m_scopePicker, 0, Qt::AlignTop);
    return header;
}

QWidget *DashboardView::buildOverview()
{
    m_overview = new OverviewFrame(m_column);
    m_overview->setObjectName(QStringLiteral("dashboardOverview"));
    m_openBlock = new QWidget(m_overview);
    auto *open = new QHBoxLayout(m_openBlock);
    open->setContentsMargins(0, 0, 0, 0);
    open->setSpacing(9);
    m_openCount = new RoleLabel(QStringLiteral("0"), TextStyle::heroFigure, RoleLabel::Role::text, m_openBlock);
    m_openCount->setObjectName(QStringLiteral("openCount"));
    m_openCount->setFont(paletteOf(this).display(TextStyle::heroFigure, QFont::Medium));
    m_openWord = new RoleLabel(QStringLiteral("open tasks"), TextStyle::body, RoleLabel::Role::muted, m_openBlock);
    m_openWord->setObjectName(QStringLiteral("openWord"));
    open->addWidget(m_openCount, 0, Qt::AlignBaseline);
    open->addWidget(m_openWord, 0, Qt::AlignBaseline);
    m_openBlock->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);

    m_flow = new FlowBar(false, m_overview);
    m_flow->setObjectName(QStringLiteral("dashboardFlow"));
    connect(m_flow, &FlowBar::urgentPressed, this, [this] { chooseFilter(Attention::urgent); });
    for (const ProgressBucket bucket : kAllBuckets) {
        auto *item = new LegendItem(bucket, m_overview);
        if (bucket == ProgressBucket::urgent)
            connect(item, &QAbstractButton::clicked, this, [this] { chooseFilter(Attention::urgent); });
        else if (bucket == ProgressBucket::done)
            connect(item, &QAbstractButton::clicked, this, [this] { chooseFilter(Attention::done); });
        m_legend.push_back(item);
    }
    m_completion = new QLabel(m_overview);
    m_completion->setObjectName(QStringLiteral("completion"));
    m_completion->setTextFormat(Qt::RichText);
    return m_overview;
}

void DashboardView::layoutOverview()
{
    // The viewport decides, not the row itself: the wide layout's own minimum
    // would otherwise hold the column wider than the window.
    const int openWidth = m_openBlock->sizeHint().width();
    const int available = std::min(m_scroll->viewport()->width(), kMaximumWidth) - 70;
    // The wide row needs the bar's 500 or its legend line, whichever is more.
    int legendLine = 4 + m_completion->sizeHint().width();
    for (LegendItem *item : m_legend)
        legendLine += item->sizeHint().width() + 14;
    const bool compact = available < openWidth + 37 + std::max(500, legendLine);
    if (m_overviewLaidOut && compact == m_compactOverview)
        return;
    m_overviewLaidOut = true;
    m_compactOverview = compact;
    delete m_overview->layout();
    if (!compact) {
        auto *row = new QHBoxLayout(m_overview);
        row->setContentsMargins(0, 22, 0, 22);
        row->setSpacing(37);
        row->addWidget(m_openBlock, 0, Qt::AlignVCenter);
        auto *right = new QVBoxLayout;
        right->setSpacing(12);
        right->addWidget(m_flow);
        auto *legend = new QHBoxLayout;
        legend->setSpacing(14);
        for (LegendItem *item : m_legend)
            legend->addWidget(item);
        legend->addStretch(1);
        legend->addSpacing(4);
        legend->addWidget(m_completion);
        right->addLayout(legend);
        row->addLayout(right, 1);
        m_flow->setMinimumWidth(500);
    } else {
        auto *col = new QVBoxLayout(m_overview);
        col->setContentsMargins(0, 22, 0, 22);
        col->setSpacing(12);
        auto *top = new QHBoxLayout;
        top->addWidget(m_openBlock);
        top->addStretch(1);
        top->addWidget(m_completion);
        col->addLayout(top);
        m_flow->setMinimumWidth(0);
        col->addWidget(m_flow);
        auto *grid = new QGridLayout;
        grid->setVerticalSpacing(9);
        const int columns = std::max(1, (available + 14) / (105 + 14));
        for (int i = 0; i < int(m_legend.size()); ++i)
            grid->addWidget(m_legend[std::size_t(i)], i / columns, i % columns, Qt::AlignLeft);
        col->addLayout(grid);
    }
}

QWidget *DashboardView::buildTaskCard()
{
    auto *section = new QWidget(m_column);
    auto *col = new QVBoxLayout(section);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(5);
    col->addWidget(sectionTitle(QStringLiteral("Task list"), section));

    auto *card = new CardFrame(section);
    card->setObjectName(QStringLiteral("attentionCard"));
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(1, 1, 1, 1);
    cardLayout->setSpacing(0);
    auto *tiles = new QHBoxLayout;
    tiles->setSpacing(0);
    for (const Attention filter : kAllAttention) {
        auto *tile = new AttentionTile(filter, card);
        tile->setObjectName(QStringLiteral("tile") + QString::number(int(filter)));
        connect(tile, &QAbstractButton::clicked, this, [this, filter] { chooseFilter(filter); });
        tiles->addWidget(tile, 1);
        m_tiles.push_back(tile);
        if (filter != Attention::done)
            tiles->addWidget(new Rule(Qt::Vertical, card));
    }
    cardLayout->addLayout(tiles);
    cardLayout->addWidget(new Rule(Qt::Horizontal, card));

    m_listArea = new CanvasArea(card);
    m_listArea->setObjectName(QStringLiteral("dashboardTaskList"));
    m_listLayout = new QVBoxLayout(m_listArea);
    m_listLayout->setContentsMargins(14, 14, 14, 14);
    m_listLayout->setSpacing(10);
    cardLayout->addWidget(m_listArea);
    m_boundary = new QWidget(card);
    m_boundary->setObjectName(QStringLiteral("pageBoundary"));
    m_boundary->setFixedHeight(1);
    cardLayout->addWidget(m_boundary);

    m_empty = new QWidget(card);
    m_empty->setObjectName(QStringLiteral("dashboardEmpty"));
    auto *empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(0, 31, 0, 31);
    empty->setSpacing(8);
    auto *mark = new QLabel(m_empty);
    mark->setPixmap(theme::icons::symbolPixmap(QStringLiteral("checkmark.circle"), 25, paletteOf(this).muted(),
                                               devicePixelRatioF()));
    empty->addWidget(mark, 0, Qt::AlignHCenter);
    m_emptyTitle = new RoleLabel(QString(), TextStyle::body, RoleLabel::Role::muted, m_empty, QFont::Medium);
    m_emptyTitle->setObjectName(QStringLiteral("emptyTitle"));
    m_emptyCaption = new RoleLabel(QString(), theme::TextStyle::caption, RoleLabel::Role::muted, m_empty);
    m_emptyCaption->setObjectName(QStringLiteral("emptyCaption"));
    // Centred by their own alignment at the card's whole width: a wrapping
    // label placed at its size hint gets too few lines' height and is cut.
    for (QLabel *line : {static_cast<QLabel *>(m_emptyTitle), static_cast<QLabel *>(m_emptyCaption)}) {
        line->setAlignment(Qt::AlignHCenter);
        empty->addWidget(line);
    }
    cardLayout->addWidget(m_empty);

    m_footer = new QWidget(card);
    auto *footer = new QHBoxLayout(m_footer);
    footer->setContentsMargins(18, 12, 18, 12);
    m_footerText = new RoleLabel(QString(), TextStyle::caption, RoleLabel::Role::muted, m_footer);
    m_footerText->setObjectName(QStringLiteral("footerText"));
    footer->addWidget(m_footerText);
    auto *viewArchive = new QPushButton(QStringLiteral("View Archive"), m_footer);
    viewArchive->setObjectName(QStringLiteral("viewArchive"));
    viewArchive->setFlat(true);
    connect(viewArchive, &QPushButton::clicked, this, [this] { m_model.navigate(WorkspacePage::archive()); });
    m_viewArchive = viewArchive;
    footer->addWidget(viewArchive);
    footer->addStretch(1);
    cardLayout->addWidget(m_footer);
    col->addWidget(card);
    return section;
}

QWidget *DashboardView::buildProjects()
{
    auto *section = new QWidget(m_column);
    auto *col = new QVBoxLayout(section);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(5);
    col->addWidget(sectionTitle(QStringLiteral("Project overview"), section));
    m_projectSubtitle = new RoleLabel(QString(), TextStyle::callout, RoleLabel::Role::muted, section);
    m_projectSubtitle->setObjectName(QStringLiteral("projectSubtitle"));
    col->addWidget(m_projectSubtitle);
    auto *scroll = new theme::ThemedScrollView(Qt::Horizontal, section);
    scroll->setObjectName(QStringLiteral("projectTableScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setTrackRole([](const theme::Palette &palette) { return palette.card(); });
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table = new ProjectTable(scroll);
    m_table->setObjectName(QStringLiteral("projectTable"));
    m_table->setMinimumWidth(m_table->minimumSizeHint().width());
    connect(m_table, &ProjectTable::projectPressed, this,
            [this](const std::string &id) { m_model.navigate(WorkspacePage::board(id)); });
    scroll->setWidget(m_table);
    col->addWidget(scroll);
    return section;
}

QWidget *DashboardView::buildLinks()
{
    auto *links = new QWidget(m_column);
    auto *row = new QHBoxLayout(links);
    row->setContentsMargins(0, 0, 0, 0);
    auto *archive = new QPushButton(QStringLiteral("Archive"), links);
    archive->setObjectName(QStringLiteral("dashboardArchive"));
    theme::setButtonSymbol(archive, QStringLiteral("archivebox"));
    connect(archive, &QPushButton::clicked, this, [this] { m_model.navigate(WorkspacePage::archive()); });
    auto *trash = new QPushButton(QStringLiteral("Trash"), links);
    trash->setObjectName(QStringLiteral("dashboardTrash"));
    theme::setButtonSymbol(trash, QStringLiteral("trash"));
    connect(trash, &QPushButton::clicked, this, [this] { m_model.navigate(WorkspacePage::trash()); });
    row->addWidget(archive);
    row->addWidget(trash);
    row->addStretch(1);
    return links;
}

void DashboardView::buildMenu()
{
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("dashboardSortMenu"));
    m_menu->addSection(QStringLiteral("Sort tasks"));
    m_sortGroup = new QActionGroup(m_menu);
    m_sortGroup->setExclusive(true);
    for (const pairwell::OpenTaskSort sort : kSorts) {
        QAction *action = m_menu->addAction(sortTitle(sort));
        action->setCheckable(true);
        action->setData(int(sort));
        m_sortGroup->addAction(action);
        connect(action, &QAction::triggered, this, [this, sort] { setSort(sort); });
    }
    m_menu->addSection(QStringLiteral("Filter by priority"));
    m_priorityGroup = new QActionGroup(m_menu);
    m_priorityGroup->setExclusive(true);
    std::vector<std::optional<Priority>> choices{std::nullopt};
    for (const Priority p : quillmere::kAllPriorities)
        choices.emplace_back(p);
    for (const auto &choice : choices) {
        QAction *action = m_menu->addAction(choice ? QString::fromUtf8(quillmere::label(*choice))
                                                   : QStringLiteral("All priorities"));
        action->setCheckable(true);
        action->setData(choice ? int(*choice) : -1);
        m_priorityGroup->addAction(action);
        connect(action, &QAction::triggered, this, [this, choice] { setPriority(choice); });
    }
    updateMenu();
}

void DashboardView::updateMenu()
{
    for (QAction *action : m_sortGroup->actions())
        action->setChecked(action->data().toInt() == int(m_choice.sort));
    for (QAction *action : m_priorityGroup->actions())
        action->setChecked(action->data().toInt() == (m_choice.priority ? int(*m_choice.priority) : -1));
    if (m_menuShown != showsSortMenu()) {
        m_menuShown = showsSortMenu();
        emit toolbarActionsChanged();
    }
}

bool DashboardView::showsSortMenu() const
{
    return m_choice.filter != Attention::done;
}

QList<QAction *> DashboardView::toolbarActions() const
{
    if (!showsSortMenu())
        return {};
    return {m_toolbarAction};
}

void DashboardView::buildToolbarButton()
{
    // The action owns the button, whichever toolbar shows it.
    auto *button = new QToolButton;
    button->setObjectName(QStringLiteral("dashboardSortMenu"));
    button->setText(QStringLiteral("Sort and filter tasks"));
    button->setToolTip(QStringLiteral("Sort and filter tasks"));
    button->setAccessibleName(QStringLiteral("Sort and filter tasks"));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setMenu(m_menu);
    m_menuButton = button;
    // Tinted again whenever its palette changes: in the toolbar, and with
    // every change of theme.
    button->installEventFilter(this);
    tintSortIcon();
    m_toolbarAction = new QWidgetAction(this);
    m_toolbarAction->setObjectName(QStringLiteral("dashboardSortMenuAction"));
    m_toolbarAction->setText(QStringLiteral("Sort and filter tasks"));
    m_toolbarAction->setDefaultWidget(button);
}

void DashboardView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    layoutOverview();
    scheduleBoundaryCheck();
}

void DashboardView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    QTimer::singleShot(0, this, [this] {
        layoutOverview();
        checkBoundary();
    });
}

void DashboardView::tintSortIcon()
{
    m_menuButton->setIcon(QIcon(theme::icons::symbolPixmap(QStringLiteral("arrow.up.arrow.down"), 15,
                                                           paletteOf(m_menuButton).text(),
                                                           m_menuButton->devicePixelRatioF())));
}

bool DashboardView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_menuButton && event->type() == QEvent::PaletteChange)
        tintSortIcon();
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize) {
        layoutOverview();
        scheduleBoundaryCheck();
    }
    return QWidget::eventFilter(watched, event);
}

void DashboardView::setScope(const std::string &scope)
{
    if (scope == m_choice.scope)
        return;
    m_choice.scope = scope;
    m_scopePicker->setSelection(scope);
    m_page.reset();
    replacePanels();
    refresh();
}

void DashboardView::chooseFilter(Attention filter)
{
    m_choice.filter = filter;
    m_page.reset();
    updateMenu();
    refresh();
}

void DashboardView::setPriority(std::optional<Priority> priority)
{
    if (priority != m_choice.priority) {
        m_choice.priority = priority;
        m_page.reset();
    }
    updateMenu();
    refresh();
}

void DashboardView::setSort(pairwell::OpenTaskSort sort)
{
    if (sort != m_choice.sort) {
        m_choice.sort = sort;
        storeSort(m_model.defaults(), sort);
        m_page.reset();
    }
    updateMenu();
    refresh();
}

void DashboardView::replacePanels()
{
    // The activity panel belongs to one scope: a new scope gets a fresh one.
    if (m_activity) {
        m_sections->removeWidget(m_activity);
        m_activity->hide();
        m_activity->deleteLater();
    }
    auto *activity = new DashboardAgentActivity(m_model, m_choice.scope, m_column);
    m_activity = activity;
    m_sections->insertWidget(m_activityIndex, activity);
    if (!m_capture) {
        m_capture = new DashboardCapture(m_model, m_choice.scope, m_column);
        m_sections->insertWidget(m_activityIndex + 1, m_capture);
    } else {
        static_cast<DashboardCapture *>(m_capture.data())->setScope(m_choice.scope);
    }
}

void DashboardView::refresh()
{
    const auto &workspace = m_model.store().workspace();
    // A deleted project falls back to all projects.
    std::vector<std::string> ids;
    if (workspace)
        for (const auto &board : workspace->boards)
            ids.push_back(board.id);
    if (ids != m_boardIds) {
        m_boardIds = ids;
        std::vector<std::string> choices{std::string()};
        choices.insert(choices.end(), ids.begin(), ids.end());
        m_scopePicker->setChoices(std::move(choices));
        if (!m_choice.scope.empty() && std::find(ids.begin(), ids.end(), m_choice.scope) == ids.end()) {
            setScope(std::string());
            return;
        }
    }
    updateHeader();
    // One pass over the snapshot for the three parts that read the scope's tasks.
    const Workspace *shown = workspace ? &*workspace : nullptr;
    const std::vector<const WorkItem *> tasks = active(shown, m_choice.scope);
    updateOverview(tasks);
    updateList(tasks);
    updateProjects(tasks);
}

QString DashboardView::headerDateText() const
{
    return m_date->text();
}

QString DashboardView::subtitleText() const
{
    return m_subtitle->text();
}

void DashboardView::updateHeader()
{
    m_date->setText(headerDate(m_midnight->today()));
    m_subtitle->setText(m_choice.scope.empty()
                            ? QStringLiteral("What needs your attention across all your projects.")
                            : QStringLiteral("What needs your attention on ")
                                  + QString::fromStdString(m_model.store().projectName(m_choice.scope))
                                  + QLatin1Char('.'));
}

void DashboardView::updateOverview(const std::vector<const WorkItem *> &tasks)
{
    const Figures figures = dashboard::figures(tasks, todayKey().toStdString());
    m_openCount->setText(groupedCount(figures.open));
    m_openWord->setText(QStringLiteral("open ") + (figures.open == 1 ? QStringLiteral("task") : QStringLiteral("tasks")));
    m_completion->setText(QStringLiteral("<span style=\"color:%1\">Completion</span>&nbsp;&nbsp;<b>%2%</b>")
                              .arg(paletteOf(this).muted().name())
                              .arg(figures.completion));
    m_completion->setFont(textFont(TextStyle::callout));
    m_flow->setCounts(figures.progress);
    for (LegendItem *item : m_legend)
        item->setCount(countOf(figures.progress, item->bucket()));
    for (AttentionTile *tile : m_tiles)
        tile->setState(figures.count(tile->filter()), tile->filter() == m_choice.filter);
    // Longer figures may no longer fit the wide row.
    if (isVisible())
        layoutOverview();
    m_projectSubtitle->setText(QString::number(figures.active)
                               + QStringLiteral(" current tasks · Completion is Done divided by total tasks."));
}

std::vector<DashboardTask *> DashboardView::rows() const
{
    return m_rows;
}

void DashboardView::updateList(const std::vector<const WorkItem *> &tasks)
{
    const QString today = todayKey();
    const auto list = attention(tasks, m_choice, today.toStdString());
    placeRows(list, today);
    scheduleBoundaryCheck();
}

void DashboardView::placeRows(const std::vector<const WorkItem *> &list, const QString &today)
{
    m_listTotal = list.size();
    const std::size_t shown = std::min<std::size_t>(list.size(), std::size_t(m_page.limit()));
    // Rows stay while their task and the day are unchanged; only a changed
    // list rebuilds.
    std::map<std::string, DashboardTask *> kept;
    for (DashboardTask *row : m_rows)
        kept.emplace(row->item().id, row);
    std::vector<DashboardTask *> next;
    next.reserve(shown);
    for (std::size_t i = 0; i < shown; ++i) {
        const WorkItem &task = *list[i];
        auto it = kept.find(task.id);
        if (it != kept.end() && it->second->item() == task && it->second->todayKey() == today) {
            next.push_back(it->second);
            kept.erase(it);
        } else {
            next.push_back(new DashboardTask(m_model, task, today, m_listArea));
        }
    }
    for (auto &[id, row] : kept)
        delete row;
    // A revealed batch only adds rows after those laid out already.
    const bool appended = next.size() >= m_rows.size() && std::equal(m_rows.begin(), m_rows.end(), next.begin());
    const std::size_t from = appended ? m_rows.size() : 0;
    m_rows = std::move(next);
    if (!appended)
        for (DashboardTask *row : m_rows)
            m_listLayout->removeWidget(row);
    for (std::size_t i = from; i < m_rows.size(); ++i) {
        m_listLayout->addWidget(m_rows[i]);
        m_rows[i]->show();
    }
    const bool done = m_choice.filter == Attention::done;
    m_listArea->setVisible(!list.empty());
    m_empty->setVisible(list.empty());
    m_emptyTitle->setText(done ? QStringLiteral("No completed tasks yet.") : QStringLiteral("You’re all caught up."));
    m_emptyCaption->setText(done ? QStringLiteral("Completed tasks appear here for seven days, then move to Archive.")
                                 : QStringLiteral("Tasks that match this filter will appear here."));
    m_boundary->setVisible(std::size_t(m_page.limit()) < list.size());
    m_footer->setVisible(!list.empty());
    m_footerText->setText(done ? QStringLiteral("Recently completed first · Automatically archived after seven days.")
                               : QStringLiteral("Ignored tasks can be restored from Trash."));
    m_viewArchive->setVisible(done);
}

void DashboardView::scheduleBoundaryCheck()
{
    if (m_boundaryPending)
        return;
    m_boundaryPending = true;
    QTimer::singleShot(0, this, [this] {
        m_boundaryPending = false;
        checkBoundary();
    });
}

void DashboardView::checkBoundary()
{
    if (!isVisible() || !m_boundary->isVisible() || !boundaryInReach())
        return;
    // Every batch the viewport reaches, from one reading of the list.
    const auto &workspace = m_model.store().workspace();
    const QString today = todayKey();
    const auto list = attention(active(workspace ? &*workspace : nullptr, m_choice.scope), m_choice, today.toStdString());
    do {
        m_page.revealNext(std::int64_t(list.size()));
        placeRows(list, today);
    } while (m_boundary->isVisible() && boundaryInReach());
}

bool DashboardView::boundaryInReach() const
{
    // New rows reach the scroll area's content through posted layout
    // requests: taken first, the column is measured at its new height, not
    // squeezed into the old one with the list's end still in view.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    m_column->layout()->activate();
    const int top = m_boundary->mapTo(m_scroll->viewport(), QPoint(0, 0)).y();
    return top < m_scroll->viewport()->height() + 60;
}

void DashboardView::updateProjects(const std::vector<const WorkItem *> &tasks)
{
    const Workspace *workspace = m_model.store().workspace() ? &*m_model.store().workspace() : nullptr;
    const auto boards = projects(workspace, m_choice.scope);
    std::vector<ProjectTable::Row> rows;
    rows.reserve(boards.size());
    for (const Board *board : boards) {
        std::vector<const WorkItem *> mine;
        for (const WorkItem *task : tasks)
            if (task->boardId == board->id)
                mine.push_back(task);
        rows.push_back({.project = *board, .counts = progressCounts(mine), .tasks = int(mine.size())});
    }
    m_table->setRows(std::move(rows));
    if (auto *scroll = m_table->parentWidget() ? m_table->parentWidget()->parentWidget() : nullptr)
        scroll->setFixedHeight(projectTableHeight(boards.size())
                               + (static_cast<QScrollArea *>(scroll)->horizontalScrollBar()->isVisible()
                                      ? static_cast<QScrollArea *>(scroll)->horizontalScrollBar()->height()
                                      : 0));
}

} // namespace quillmere::dashboard

#include "moc_DashboardView.cpp"
