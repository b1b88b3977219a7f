#include "ui/window/WorkspaceView.h"

#include "model/AgentChat.h"
#include "model/WorkspaceModel.h"
#include "ui/assistant/TaskAssistantView.h"
#include "ui/board/KanbanView.h"
#include "ui/chat/AgentChatView.h"
#include "ui/conversation/ConversationComposer.h"
#include "ui/conversation/TaskConversationView.h"
#include "ui/conversation/TaskConversationWorkspace.h"
#include "ui/conversation/TranscriptView.h"
#include "ui/dashboard/DashboardView.h"
#include "ui/sheets/AboutView.h"
#include "ui/skills/ProductivitySkillsView.h"
#include "ui/task/details/DesktopTaskFiles.h"
#include "ui/task/details/TaskDetails.h"
#include "ui/task/details/logic/TaskEditSession.h"
#include "ui/task/inspector/TaskConversationInspector.h"
#include "ui/task/pane/logic/TaskRunChanges.h"
#include "ui/task/pane/logic/WorkPaneRules.h"
#include "ui/task/preview/TaskPreviewView.h"
#include "ui/theme/Glass.h"
#include "ui/theme/IconButton.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Motion.h"
#include "ui/theme/SystemAppearance.h"
#include "ui/theme/ThemedScrollView.h"
#include "ui/theme/core/ShownText.h"
#include "ui/window/ListPages.h"
#include "ui/window/PageParts.h"
#include "ui/window/ProjectActions.h"
#include "ui/window/SearchField.h"
#include "ui/window/SheetHost.h"
#include "ui/window/Sidebar.h"
#include "ui/window/TaskCreatedToast.h"
#include "ui/window/WindowRules.h"
#include "ui/window/WorkspaceOnboarding.h"
#include "ui/window/WorkspaceViewBars.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmere::window {

using namespace theme;

namespace {

// The open task's transcript and its Activity pane take a strip at the foot alike.
void setBottomClearance(QAbstractScrollArea *body, int height)
{
    if (auto *transcript = qobject_cast<conversation::TranscriptView *>(body))
        transcript->setBottomClearance(height);
    else if (auto *pane = qobject_cast<theme::ThemedScrollView *>(body))
        pane->setBottomClearance(height);
}

QString pageTitle(const WorkspaceModel &model, const WorkspacePage &page)
{
    switch (page.kind) {
    case WorkspacePage::Kind::dashboard:
        return QStringLiteral("Dashboard");
    case WorkspacePage::Kind::all:
        return QStringLiteral("All tasks");
    case WorkspacePage::Kind::board:
        return QString::fromStdString(model.store().projectName(page.boardId));
    case WorkspacePage::Kind::about:
        return QStringLiteral("About Quillmere");
    case WorkspacePage::Kind::assistant:
        return QStringLiteral("Ask Quillmere");
    case WorkspacePage::Kind::skills:
        return QStringLiteral("Skills");
    default:
        return {};
    }
}

} // namespace

WorkspaceView::WorkspaceView(WorkspaceModel &model, SystemAppearance *appearance, QWidget *parent)
    : WorkspaceView(model, appearance, WindowServices{}, parent)
{
}

WorkspaceView::WorkspaceView(WorkspaceModel &model, SystemAppearance *appearance, WindowServices services,
                             QWidget *parent)
    : QWidget(parent), m_model(model), m_appearance(appearance), m_sidebar(new Sidebar(model, this)),
      m_sidebarLine(new Divider(Qt::Vertical, this)), m_column(new QWidget(this)),
      m_content(new QStackedWidget(m_column)),
      m_locked(new UnavailablePanel(QStringLiteral("Workspace already open"), m_content)),
      m_failed(new UnavailablePanel(QStringLiteral("Could not open the workspace"), m_content)),
      m_opening(new QWidget(m_content)), m_main(nullptr)
{
    setObjectName(QStringLiteral("workspaceView"));
    setMinimumSize(kMinimumSize);
    setAutoFillBackground(true);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_sidebar);
    row->addWidget(m_sidebarLine);
    row->addWidget(m_column, 1);
    auto *column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_content);

    m_locked->setObjectName(QStringLiteral("lockedPanel"));
    m_locked->setDescription(
        QStringLiteral("Quit the other copy, then click Retry.\nIf it’s running in the background, "
                       "find it in\nthe system monitor and choose Quit."));
    m_failed->setObjectName(QStringLiteral("startupErrorPanel"));
    for (UnavailablePanel *panel : {m_locked, m_failed}) {
        connect(panel, &UnavailablePanel::retry, &m_model.store(), &WorkspaceStore::requestRetry);
    }
    auto *opening = new QVBoxLayout(m_opening);
    m_opening->setObjectName(QStringLiteral("openingPanel"));
    auto *spinner = new QProgressBar(m_opening);
    spinner->setRange(0, 0);
    spinner->setFixedWidth(160);
    spinner->setTextVisible(false);
    auto *openingText = new QLabel(QStringLiteral("Opening Quillmere…"), m_opening);
    opening->addStretch(1);
    opening->addWidget(spinner, 0, Qt::AlignHCenter);
    opening->addWidget(openingText, 0, Qt::AlignHCenter);
    opening->addStretch(1);
    // The file manager of the inspector and the details, as the settings'.
    m_revealer = services.settings.revealer;
    m_main = buildMainArea(std::move(services.composer));
    for (QWidget *state : {static_cast<QWidget *>(m_locked), static_cast<QWidget *>(m_failed), m_opening, m_main})
        m_content->addWidget(state);

    m_toast = nullptr;
    m_onboarding = nullptr;
    // Sheets cover the whole window (menus and toolbar included), so they
    // live on the window rather than in this view.
    m_sheet = new SheetHost(model, window(), services.settings, this);

    // The window's one Escape: every part that answers it is asked in turn.
    m_escape = new QShortcut(QKeySequence(Qt::Key_Escape), window(), this, &WorkspaceView::routeEscape);
    m_escape->setContext(Qt::WindowShortcut);
    // On the content column, so a sheet (which disables the content) blocks it.
    auto *askAgent = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+K")), m_column);
    askAgent->setContext(Qt::WindowShortcut);
    connect(askAgent, &QShortcut::activated, this, [this] {
        if (QPushButton *ask = m_header->askAgent(); ask->isVisible() && ask->isEnabled())
            ask->click();
        else if (QWidget *entry = m_sidebar->findChild<QWidget *>(QStringLiteral("sidebarAskAgent"));
                 entry && entry->isVisible() && entry->isEnabled())
            m_model.window().setSheet(WorkspaceSheet::plain(WorkspaceSheet::Plain::agentChat));
    });

    connectModel();
    connect(&m_model.store(), &WorkspaceStore::workspaceChanged, this, &WorkspaceView::applyTheme);
    if (m_appearance)
        connect(m_appearance, &SystemAppearance::changed, this, &WorkspaceView::applyTheme);
    applyTheme();
    updateState();
    updateBody();
    updateOnboarding();
    updateToast();
    updateSheet();
    updateNotice();
    consider();
}

// Each change of the model reaches only the parts that show it; the header,
// strip and banner follow the model themselves.
void WorkspaceView::connectModel()
{
    using S = WorkspaceStore;
    using W = WindowState;
    using V = WorkspaceView;
    const auto on = [this](auto *part, auto signal, std::initializer_list<void (V::*)()> parts) {
        connect(part, signal, this, [this, parts = std::vector(parts)] {
            for (auto part : parts)
                (this->*part)();
        });
    };
    WorkspaceStore *store = &m_model.store();
    WindowState *window = &m_model.window();
    on(store, &S::workspaceChanged, {&V::updateState, &V::updateBody, &V::consider});
    on(window, &W::pageChanged, {&V::updateBody});
    on(window, &W::selectionChanged, {&V::updateBody});
    on(window, &W::sheetChanged, {&V::updateSheet, &V::updateToast, &V::consider});
    on(window, &W::noticeChanged, {&V::updateNotice, &V::consider});
    on(store, &S::startupErrorChanged, {&V::updateState, &V::consider});
    on(store, &S::workspaceLockedChanged, {&V::updateState});
    on(window, &W::createdTaskChanged, {&V::updateToast, &V::consider});
    on(window, &W::showsSidebarChanged, {&V::updateOnboarding});
    on(window, &W::onboardingActiveChanged, {&V::updateOnboarding, &V::consider});
    for (auto condition : {&W::isWorkspaceWindowActiveChanged, &W::draftDirtyChanged, &W::isQuickAddingChanged})
        on(window, condition, {&V::consider});
}

WorkspaceView::~WorkspaceView()
{
    // The panels go with this view's children and may hand over their edits
    // on the way (the model then signals): nothing may reach this view after
    // its own destructor has run.
    for (QObject *part : std::initializer_list<QObject *>{&m_model.store(), &m_model.window()})
        disconnect(part, nullptr, this, nullptr);
    // The shortcut lives on the window, which may outlive this view.
    delete m_escape.data();
}

QWidget *WorkspaceView::buildMainArea(conversation::ComposerDevices devices)
{
    auto *area = new QWidget(m_content);
    area->setObjectName(QStringLiteral("mainArea"));
    auto *column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new HeaderBar(m_model, area);
    column->addWidget(m_header);
    column->addWidget(new ConnectionStrip(m_model, area));
    column->addWidget(new BannerRow(m_model, area));

    // The body and, for a selected task, its details column on the right.
    auto *bodyRow = new QWidget(area);
    auto *bodyLayout = new QHBoxLayout(bodyRow);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(0);
    m_body = new QStackedWidget(bodyRow);
    m_pageArea = new QWidget(m_body);
    auto *pageRow = new QHBoxLayout(m_pageArea);
    pageRow->setContentsMargins(0, 0, 0, 0);
    pageRow->setSpacing(0);
    m_pages = new QStackedWidget(m_pageArea);
    pageRow->addWidget(m_pages, 1);
    m_detailsLine = new Divider(Qt::Vertical, bodyRow);
    m_details = new QWidget(bodyRow);
    m_details->setObjectName(QStringLiteral("taskDetailsColumn"));
    m_details->setFixedWidth(task::TaskDetails::kWidth);
    auto *details = new QVBoxLayout(m_details);
    details->setContentsMargins(0, 0, 0, 0);

    // The pane's Details tab: a new inspector for each task it shows.
    quillmere::task::TaskWorkPaneContent paneContent;
    paneContent.details = [this](const quillmere::WorkItem &task) -> QWidget * {
        return new task::TaskConversationInspector(m_model, task, nullptr, m_revealer);
    };
    // The Preview tab and the docked preview: a new web preview each time,
    // opening the address the run the pane shows reports.
    paneContent.preview = [this](const quillmere::WorkItem &task, const std::optional<std::string> &) -> QWidget * {
        auto reported = [this, id = task.id]() -> std::optional<QString> {
            const auto &workspace = m_model.store().workspace();
            const quillmere::AgentRun *run = quillmere::task::paneRun(workspace ? &*workspace : nullptr, id);
            if (!run || !run->previewUrl)
                return std::nullopt;
            return QString::fromStdString(*run->previewUrl);
        };
        auto *preview = new quillmere::task::TaskPreviewView(QString::fromStdString(task.id), std::move(reported));
        quillmere::task::onTaskRunChanged(m_model, preview, task.id, [preview] { preview->reportedChanged(); });
        return preview;
    };
    // The Ask tab: the workspace's agent chat, without its sheet title.
    paneContent.ask = [this]() -> QWidget * { return new quillmere::chat::AgentChatView(m_model, /*embedded*/ true); };
    paneContent.reportPreview = [](QWidget *preview, const std::optional<std::string> &) {
        if (auto *view = qobject_cast<quillmere::task::TaskPreviewView *>(preview))
            view->reportedChanged();
    };
    m_taskScreen =
        new conversation::TaskConversationWorkspace(m_model, m_model.defaults(), std::move(devices), std::move(paneContent),
                                                 m_body);
    m_body->addWidget(m_pageArea);
    m_body->addWidget(m_taskScreen);
    bodyLayout->addWidget(m_body, 1);
    bodyLayout->addWidget(m_detailsLine);
    bodyLayout->addWidget(m_details);
    column->addWidget(bodyRow, 1);
    return area;
}

QWidget *WorkspaceView::pageFor(const WorkspacePage &page)
{
    // One board page serves "All tasks" and every project: it reads the page
    // from the model.
    const bool board = page.kind == WorkspacePage::Kind::all || page.kind == WorkspacePage::Kind::board;
    const std::string key = board ? std::string("board") : page.storageKey();
    if (auto it = m_pageWidgets.find(key); it != m_pageWidgets.end())
        return it->second;
    QWidget *widget = nullptr;
    switch (page.kind) {
    case WorkspacePage::Kind::all:
    case WorkspacePage::Kind::board:
        widget = new board::KanbanView(
            m_model,
            board::KanbanView::Parts{
                .searchField = [this](QWidget *parent) -> QWidget * { return new SearchField(m_model, parent); },
                .projectActions = [this](QMenu *menu,
                                         const quillmere::Board &board) { addProjectActions(menu, m_model, board); }},
            m_pages);
        widget->setObjectName(QStringLiteral("boardPage"));
        break;
    case WorkspacePage::Kind::about:
        widget = new sheets::AboutView(m_model, m_pages);
        widget->setObjectName(QStringLiteral("aboutPage"));
        break;
    case WorkspacePage::Kind::recent:
        widget = new RecentTasksView(m_model, m_pages);
        break;
    case WorkspacePage::Kind::archive:
        widget = new ArchiveView(m_model, m_pages);
        break;
    case WorkspacePage::Kind::trash:
        widget = new TrashView(m_model, m_pages);
        break;
    case WorkspacePage::Kind::skills:
        widget = new skills::ProductivitySkillsView(m_model, m_sheet ? m_sheet->overlay() : nullptr, m_pages);
        break;
    case WorkspacePage::Kind::dashboard:
    {
        auto *dashboardPage = new dashboard::DashboardView(m_model, m_pages);
        connect(dashboardPage, &dashboard::DashboardView::toolbarActionsChanged, this,
                &WorkspaceView::updatePageActions);
        widget = dashboardPage;
        break;
    }
    case WorkspacePage::Kind::assistant:
        widget = new assistant::TaskAssistantView(m_model, m_pages);
        break;
    default:
        widget = new PlaceholderPage(pageTitle(m_model, page), m_pages);
        widget->setObjectName(QString::fromStdString(key) + QStringLiteral("Page"));
        break;
    }
    m_pages->addWidget(widget);
    m_pageWidgets.emplace(key, widget);
    return widget;
}

QWidget *WorkspaceView::currentPage() const
{
    return m_pages->currentWidget();
}

void WorkspaceView::applyTheme()
{
    applyReduceMotion(window(), m_appearance && m_appearance->reduceMotion());
    const auto scheme = m_appearance ? m_appearance->colorScheme() : pairwell::ColorScheme::light;
    const auto theme = m_model.store().workspace() ? std::optional(m_model.store().workspace()->theme) : std::nullopt;
    const Palette next = resolvePalette(theme, scheme);
    if (next == m_palette && property("themed").toBool())
        return;
    m_palette = next;
    setProperty("themed", true);
    applyPalette(window(), m_palette);
    // Tooltips are windows of their own that read only this palette: without
    // it they keep the toolkit's yellow.
    QToolTip::setPalette(m_palette.qpalette());
    QPalette background = QWidget::palette();
    background.setColor(QPalette::Window, m_palette.canvas());
    setPalette(background);
    emit paletteChanged(m_palette);
}

void WorkspaceView::updateState()
{
    switch (contentState(m_model)) {
    case ContentState::locked:
        m_content->setCurrentWidget(m_locked);
        break;
    case ContentState::startupError:
        m_failed->setDescription(QString::fromStdString(*m_model.store().startupError()));
        m_content->setCurrentWidget(m_failed);
        break;
    case ContentState::workspace:
        m_content->setCurrentWidget(m_main);
        break;
    case ContentState::opening:
        m_content->setCurrentWidget(m_opening);
        break;
    }
}

void WorkspaceView::consider()
{
    considerOnboarding();
}

void WorkspaceView::updateBody()
{
    const quillmere::WorkItem *selected = selectedTask(m_model);
    updateDetails(selected);
    if (selected && !selected->archivedAt) {
        m_taskScreen->showTask(*selected);
        m_body->setCurrentWidget(m_taskScreen);
        if (m_keyboardToTask == selected->id && m_taskScreen->thread()) {
            m_keyboardToTask.reset();
            m_taskScreen->thread()->focusComposerWhenWritable();
        }
        updatePageActions();
        queuePlacement();
        return;
    }
    m_taskScreen->closeTask();
    m_body->setCurrentWidget(m_pageArea);
    showPage(pageFor(m_model.window().page()));
    queuePlacement();
}

void WorkspaceView::showPage(QWidget *page)
{
    QWidget *previous = m_pages->currentWidget();
    m_pages->setCurrentWidget(page);
    // The Skills page and the dashboard start afresh each time they show: the
    // Skills page loads again, and the dashboard's choices last only while it
    // shows.
    if (previous && previous != page) {
        std::string key;
        if (qobject_cast<skills::ProductivitySkillsView *>(previous))
            key = WorkspacePage::skills().storageKey();
        else if (qobject_cast<dashboard::DashboardView *>(previous))
            key = WorkspacePage::dashboard().storageKey();
        if (!key.empty()) {
            m_pageWidgets.erase(key);
            m_pages->removeWidget(previous);
            previous->hide();
            previous->deleteLater();
        }
    }
    updatePageActions();
}

void WorkspaceView::updatePageActions()
{
    // A page's toolbar controls go while the task screen covers it.
    QWidget *page = m_body->currentWidget() == m_pageArea ? m_pages->currentWidget() : nullptr;
    QList<QAction *> actions;
    if (auto *skillsPage = qobject_cast<skills::ProductivitySkillsView *>(page))
        actions = skillsPage->toolbarActions();
    else if (auto *dashboardPage = qobject_cast<dashboard::DashboardView *>(page))
        actions = dashboardPage->toolbarActions();
    if (actions != m_pageActions) {
        m_pageActions = actions;
        emit pageToolbarChanged(actions);
    }
}

task::TaskDetails *WorkspaceView::taskDetails() const
{
    if (m_panel)
        return m_panel;
    task::TaskConversationInspector *open = inspector();
    return open ? open->detailsPanel() : nullptr;
}

task::TaskConversationInspector *WorkspaceView::inspector() const
{
    return qobject_cast<task::TaskConversationInspector *>(m_taskScreen->workPane()->content());
}

void WorkspaceView::updateDetails(const quillmere::WorkItem *selected)
{
    // An open task shows its inspector in the task screen's work pane (its
    // Details tab), the full details a popover away; an archived one, which
    // opens no task screen, shows its details panel beside the page.
    const bool beside = selected && selected->archivedAt;
    m_detailsLine->setVisible(beside);
    m_details->setVisible(beside);
    // One panel per task: another task gets a fresh one. The work pane makes
    // the inspector itself.
    if (m_panel && (!beside || m_panel->editor().item().id != selected->id)) {
        // The panel may be in its own click handler (its close button): it
        // hands its edits over now and goes once that handler has returned.
        m_panel->editor().leave();
        m_panel->hide();
        m_panel->setParent(nullptr);
        m_panel->deleteLater();
        m_panel = nullptr;
    }
    if (!selected || !beside)
        return;
    if (m_panel) {
        m_panel->setItem(*selected);
        return;
    }
    m_panel = new task::TaskDetails(m_model, *selected, m_details);
    m_panel->files()->setPreviewDesktop({.revealer = m_revealer, .open = {}});
    m_details->layout()->addWidget(m_panel);
    m_panel->show();
}

void WorkspaceView::updateToast()
{
    const auto &created = m_model.window().createdTask();
    if (!created || m_model.window().sheet()) {
        if (m_toast)
            m_toast->hide();
        reserveToastStrip(0);
        keepBodyClear(nullptr, {});
        if (!created && m_toast) {
            m_toast->deleteLater();
            m_toast = nullptr;
        }
        return;
    }
    // A newer task replaces the card, drag state and all.
    if (m_toast && m_toast->task().id != created->id) {
        m_toast->hide();
        m_toast->deleteLater();
        m_toast = nullptr;
    }
    if (!m_toast) {
        m_toast = new TaskCreatedToast(m_model, *created, this);
        // The card goes as the task opens: the keyboard it had goes on to
        // the task's composer, not to the window's first control.
        const std::string id = created->id;
        connect(m_toast, &TaskCreatedToast::opening, this,
                [this, id](bool hadKeyboard) { m_keyboardToTask = hadKeyboard ? std::optional(id) : std::nullopt; });
    }
    m_toast->show();
    m_toast->raise();
    placeOverlays();
}

void WorkspaceView::updateSheet()
{
    m_sheet->follow();
}

void WorkspaceView::updateNotice()
{
    const auto &notice = m_model.window().notice();
    if (!notice) {
        if (m_alert)
            m_alert->close();
        return;
    }
    if (m_alert && m_alert->property("noticeId").toString() == QString::fromStdString(notice->id.text()))
        return;
    if (m_alert)
        m_alert->close();
    m_alert = new QMessageBox(QMessageBox::NoIcon, shownText(notice->title), shownText(notice->message),
                              QMessageBox::Ok, window());
    m_alert->setTextFormat(Qt::PlainText);
    m_alert->setObjectName(QStringLiteral("noticeAlert"));
    m_alert->setAttribute(Qt::WA_DeleteOnClose);
    m_alert->setProperty("noticeId", QString::fromStdString(notice->id.text()));
    m_alert->setWindowModality(Qt::WindowModal);
    const auto id = notice->id;
    connect(m_alert, &QMessageBox::finished, this, [this, id] {
        m_alert = nullptr;
        if (m_model.window().notice() && m_model.window().notice()->id == id)
            m_model.window().setNotice(std::nullopt);
    });
    m_alert->open();
}

void WorkspaceView::updateOnboarding()
{
    const bool active = m_model.window().onboardingActive();
    m_sidebar->setVisible(!active && m_model.window().showsSidebar());
    m_sidebarLine->setVisible(!active && m_model.window().showsSidebar());
    m_column->setVisible(!active);
    if (!active) {
        if (m_onboarding) {
            m_onboarding->hide();
            m_onboarding->deleteLater();
            m_onboarding = nullptr;
        }
        return;
    }
    if (!m_onboarding) {
        // Starts at the first step each time it is shown.
        m_onboarding = new WorkspaceOnboarding([this] { m_model.window().finishOnboarding(); }, this);
        // It takes the place of the whole content, sidebar included.
        layout()->addWidget(m_onboarding);
        m_onboarding->show();
        m_onboarding->setFocus();
    }
    m_onboarding->raise();
}

void WorkspaceView::considerOnboarding()
{
    const bool offer = canOfferOnboarding(m_model);
    if (m_lastOffer == offer)
        return;
    m_lastOffer = offer;
    if (!offer)
        return;
    // Evaluated afresh one turn later: the change that made it true may be
    // one of several in a row.
    QTimer::singleShot(0, this, [this] {
        if (canOfferOnboarding(m_model))
            m_model.window().offerOnboarding();
    });
}

// Escape goes to the first of these that takes it: the top sheet, the
// onboarding (its "Skip"), a card being dragged on the board, and last the
// selection, which leaves the open task.
void WorkspaceView::routeEscape()
{
    if (m_sheet->escape())
        return;
    if (task::TaskConversationInspector *open = inspector(); open && open->closeDetails())
        return;
    if (m_model.window().onboardingActive()) {
        m_model.window().finishOnboarding();
        return;
    }
    if (auto it = m_pageWidgets.find("board"); it != m_pageWidgets.end()) {
        auto *board = static_cast<board::KanbanView *>(it->second);
        if (board->isVisible() && board->cancelDrag())
            return;
    }
    // The task screen's confirmations close before the task does.
    if (m_taskScreen->isVisible() && m_taskScreen->thread() && m_taskScreen->thread()->escape())
        return;
    leaveTask();
}

void WorkspaceView::leaveTask()
{
    if (!m_model.window().selection())
        return;
    if (m_model.window().draftDirty()) {
        m_model.window().setBanner(std::string(WindowState::kUnsavedChanges));
        return;
    }
    m_model.window().setSelection(std::nullopt);
}

void WorkspaceView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
}

void WorkspaceView::placeOverlays()
{
    m_placementQueued = false;
    if (!m_toast || !m_toast->isVisible()) {
        reserveToastStrip(0);
        keepBodyClear(nullptr, {});
        return;
    }
    const QSize card = m_toast->sizeHint();
    std::vector<QRect> rows;
    QWidget *area = m_pageArea;
    QAbstractScrollArea *body = nullptr;
    if (m_body->currentWidget() == m_taskScreen && m_taskScreen->thread()) {
        // The thread's column, never the work pane beside it: every tab of
        // the pane (Ask's request row, Preview's page, Details' fields) is
        // controls down to its bottom edge.
        reserveToastStrip(0);
        conversation::TaskConversationView *thread = m_taskScreen->thread();
        area = thread;
        auto *activity = qobject_cast<QAbstractScrollArea *>(thread->activityPane());
        body = activity && activity->isVisibleTo(thread) ? activity : thread->transcript();
        // Followed as the thread turns from one to the other.
        body->installEventFilter(this);
        if (QWidget *composer = thread->composer(); composer->isVisible()) {
            // Followed as it grows or moves (a composer taking a longer text).
            composer->installEventFilter(this);
            rows.emplace_back(composer->mapTo(this, QPoint()), composer->size());
        }
    } else {
        // A page lays out above the card: a board's cards, a list's rows and
        // the assistant's request row reach the bottom edge, and a strip of
        // their own keeps the card off every one of them.
        reserveToastStrip(card.height() + kToastMargin);
    }
    // Followed as it moves or resizes (the pane or the sidebar opening).
    area->installEventFilter(this);
    const QRect content(area->mapTo(this, QPoint()), area->size());
    const QRect place = toastGeometry(card, content, rows, kToastMargin);
    m_toast->setGeometry(place);
    keepBodyClear(body, place);
}

void WorkspaceView::keepBodyClear(QAbstractScrollArea *body, const QRect &card)
{
    if (m_clearedBody && m_clearedBody != body)
        setBottomClearance(m_clearedBody, 0);
    m_clearedBody = body;
    if (!body)
        return;
    // The card lies over the body's foot, where the transcript's last row
    // (an approval's answers, a question's fields) or the Activity pane's
    // last controls are: the content ends above the card.
    const QRect view(body->mapTo(this, QPoint()), body->size());
    const int under = view.intersects(card) ? view.bottom() + 1 - card.top() : 0;
    setBottomClearance(body, std::clamp(under, 0, view.height()));
}

void WorkspaceView::reserveToastStrip(int height)
{
    if (m_pageArea->contentsMargins().bottom() != height)
        m_pageArea->setContentsMargins(0, 0, 0, height);
}

void WorkspaceView::queuePlacement()
{
    if (!m_toast || m_placementQueued)
        return;
    // Once the layouts the change set off have settled.
    m_placementQueued = true;
    QTimer::singleShot(0, this, &WorkspaceView::placeOverlays);
}

bool WorkspaceView::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        queuePlacement();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace quillmere::window

#include "moc_WorkspaceView.cpp"
