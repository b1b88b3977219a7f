#include "ui/window/WorkspaceView.h"

#include "model/AgentChat.h"
#include "model/WorkspaceModel.h"
#include "ui/board/KanbanView.h"
#include "ui/sheets/AboutView.h"
#include "ui/theme/Glass.h"
#include "ui/theme/IconButton.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Motion.h"
#include "ui/theme/SystemAppearance.h"
#include "ui/window/ListPages.h"
#include "ui/window/PageParts.h"
#include "ui/window/ProjectActions.h"
#include "ui/window/SearchField.h"
#include "ui/window/SheetHost.h"
#include "ui/window/Sidebar.h"
#include "ui/window/TaskCreatedToast.h"
#include "ui/window/WindowRules.h"
#include "ui/window/WorkspaceOnboarding.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

using quillmere::WorkspaceModel;
using quillmere::WorkspacePage;
using quillmere::WorkspaceSheet;

namespace {

// A row with a background shade and an optional hairline along its bottom.
class ShadedRow : public QWidget
{
public:
    using Shade = QColor (Palette::*)() const;
    ShadedRow(Shade shade, bool line, QWidget *parent) : QWidget(parent), m_shade(shade), m_line(line) {}
    void setShade(Shade shade)
    {
        m_shade = shade;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const Palette palette = paletteOf(this);
        if (m_shade)
            painter.fillRect(rect(), (palette.*m_shade)());
        if (m_line)
            painter.fillRect(QRect(0, height() - 1, width(), 1), palette.line());
    }

private:
    Shade m_shade;
    bool m_line;
};

QPixmap symbol(const QWidget *widget, const QString &name, qreal size, const QColor &color)
{
    return icons::symbolPixmap(name, size, color, widget->devicePixelRatioF());
}

QString pageTitle(const WorkspaceModel &model, const WorkspacePage &page)
{
    switch (page.kind) {
    case WorkspacePage::Kind::dashboard:
        return QStringLiteral("Dashboard");
    case WorkspacePage::Kind::all:
        return QStringLiteral("All tasks");
    case WorkspacePage::Kind::board:
        return QString::fromStdString(model.projectName(page.boardId));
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
    : QWidget(parent), m_model(model), m_appearance(appearance), m_sidebar(new Sidebar(model, this)),
      m_sidebarLine(new LineWidget(Qt::Vertical, this)), m_column(new QWidget(this)),
      m_content(new QStackedWidget(m_column)),
      m_locked(new UnavailablePanel(QStringLiteral("Workspace already open"), m_content)),
      m_failed(new UnavailablePanel(QStringLiteral("Could not open the workspace"), m_content)),
      m_opening(new QWidget(m_content)), m_main(nullptr)
{
    setObjectName(QStringLiteral("workspaceView"));
    setMinimumSize(980, 640);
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
        connect(panel, &UnavailablePanel::retry, this, [this] {
            if (m_model.retryWorkspace)
                m_model.retryWorkspace();
        });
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
    m_main = buildMainArea();
    for (QWidget *state : {static_cast<QWidget *>(m_locked), static_cast<QWidget *>(m_failed), m_opening, m_main})
        m_content->addWidget(state);

    m_toast = nullptr;
    m_onboarding = nullptr;
    m_sheet = new SheetHost(model, this);

    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &WorkspaceView::leaveTask);
    escape->setContext(Qt::WindowShortcut);
    auto *askAgent = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+K")), this);
    askAgent->setContext(Qt::WindowShortcut);
    connect(askAgent, &QShortcut::activated, this, [this] {
        if (m_askAgent->isVisible() && m_askAgent->isEnabled())
            m_askAgent->click();
        else if (QWidget *entry = m_sidebar->findChild<QWidget *>(QStringLiteral("sidebarAskAgent"));
                 entry && entry->isVisible() && entry->isEnabled())
            m_model.setSheet(WorkspaceSheet::plain(WorkspaceSheet::Plain::agentChat));
    });

    const auto everything = {&WorkspaceModel::workspaceChanged,
                             &WorkspaceModel::pageChanged,
                             &WorkspaceModel::selectionChanged,
                             &WorkspaceModel::sheetChanged,
                             &WorkspaceModel::noticeChanged,
                             &WorkspaceModel::startupErrorChanged,
                             &WorkspaceModel::workspaceLockedChanged,
                             &WorkspaceModel::workspaceReconnectingChanged,
                             &WorkspaceModel::workspaceServiceErrorChanged,
                             &WorkspaceModel::bannerChanged,
                             &WorkspaceModel::undoTrashChanged,
                             &WorkspaceModel::createdTaskChanged,
                             &WorkspaceModel::showsSidebarChanged,
                             &WorkspaceModel::onboardingActiveChanged,
                             &WorkspaceModel::isWorkspaceWindowKeyChanged,
                             &WorkspaceModel::draftDirtyChanged,
                             &WorkspaceModel::isQuickAddingChanged};
    for (auto signal : everything)
        connect(&m_model, signal, this, &WorkspaceView::updateContent);
    connect(&m_model, &WorkspaceModel::workspaceChanged, this, &WorkspaceView::applyTheme);
    if (m_appearance)
        connect(m_appearance, &SystemAppearance::changed, this, &WorkspaceView::applyTheme);
    applyTheme();
    updateContent();
}

WorkspaceView::~WorkspaceView() = default;

QWidget *WorkspaceView::buildMainArea()
{
    auto *area = new QWidget(m_content);
    area->setObjectName(QStringLiteral("mainArea"));
    auto *column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(buildStatusStrip());
    column->addWidget(buildBanner());

    m_body = new QStackedWidget(area);
    m_pageArea = new QWidget(m_body);
    auto *pageRow = new QHBoxLayout(m_pageArea);
    pageRow->setContentsMargins(0, 0, 0, 0);
    pageRow->setSpacing(0);
    m_pages = new QStackedWidget(m_pageArea);
    m_detailsLine = new LineWidget(Qt::Vertical, m_pageArea);
    m_details = new QWidget(m_pageArea);
    m_details->setObjectName(QStringLiteral("taskDetails"));
    m_details->setFixedWidth(346);
    auto *details = new QVBoxLayout(m_details);
    details->setContentsMargins(20, 20, 20, 20);
    m_detailsTitle = new QLabel(m_details);
    m_detailsTitle->setFont(uiFont(17, QFont::DemiBold));
    m_detailsTitle->setWordWrap(true);
    details->addWidget(m_detailsTitle);
    details->addStretch(1);
    pageRow->addWidget(m_pages, 1);
    pageRow->addWidget(m_detailsLine);
    pageRow->addWidget(m_details);

    // The task screen comes with the conversation; until then the open task
    // shows its title.
    m_taskScreen = new QWidget(m_body);
    m_taskScreen->setObjectName(QStringLiteral("taskScreen"));
    auto *task = new QVBoxLayout(m_taskScreen);
    task->setContentsMargins(35, 35, 35, 35);
    m_taskTitle = new DisplayTitle(QString(), 35, m_taskScreen);
    task->addWidget(m_taskTitle);
    task->addStretch(1);
    m_body->addWidget(m_pageArea);
    m_body->addWidget(m_taskScreen);
    column->addWidget(m_body, 1);
    return area;
}

QWidget *WorkspaceView::buildHeader()
{
    auto *header = new ShadedRow(nullptr, true, this);
    m_header = header;
    header->setObjectName(QStringLiteral("headerBar"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(24, 8, 24, 9);
    m_breadcrumb = new QWidget(header);
    auto *crumbs = new QHBoxLayout(m_breadcrumb);
    crumbs->setContentsMargins(12, 0, 0, 0);
    crumbs->setSpacing(9);
    auto *workspace = new QPushButton(QStringLiteral("Workspace"), m_breadcrumb);
    workspace->setFlat(true);
    workspace->setFont(uiFont(12, QFont::DemiBold));
    connect(workspace, &QPushButton::clicked, this, [this] { m_model.navigate(WorkspacePage::dashboard()); });
    auto *chevron = new QLabel(m_breadcrumb);
    chevron->setObjectName(QStringLiteral("chevron"));
    auto *about = new RoleLabel(QStringLiteral("About Quillmere"), RoleLabel::Role::muted, 12, m_breadcrumb);
    crumbs->addWidget(workspace);
    crumbs->addWidget(chevron);
    crumbs->addWidget(about);
    row->addWidget(m_breadcrumb);
    row->addStretch(1);
    m_askQuillmere = new QPushButton(QStringLiteral("Ask Quillmere"), header);
    m_askQuillmere->setObjectName(QStringLiteral("askQuillmere"));
    connect(m_askQuillmere, &QPushButton::clicked, this, [this] { m_model.navigate(WorkspacePage::assistant()); });
    m_askAgent = new QPushButton(QStringLiteral("Ask my agent"), header);
    m_askAgent->setObjectName(QStringLiteral("askMyAgent"));
    m_askAgent->setToolTip(QStringLiteral("Ask my agent (Ctrl+Shift+K)"));
    connect(m_askAgent, &QPushButton::clicked, this,
            [this] { m_model.setSheet(WorkspaceSheet::plain(WorkspaceSheet::Plain::agentChat)); });
    row->addWidget(m_askQuillmere);
    row->addWidget(m_askAgent);
    return header;
}

QWidget *WorkspaceView::buildStatusStrip()
{
    auto *strip = new ShadedRow(&Palette::panelShade, true, this);
    m_strip = strip;
    strip->setObjectName(QStringLiteral("connectionStatus"));
    strip->setMinimumHeight(36);
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(18, 0, 18, 1);
    row->setSpacing(10);
    m_stripIcon = new QLabel(strip);
    m_stripText = new QLabel(strip);
    m_stripText->setFont(uiFont(12));
    m_stripText->setObjectName(QStringLiteral("connectionStatusText"));
    m_stripRetry = new QPushButton(QStringLiteral("Retry"), strip);
    m_stripRetry->setAccessibleName(QStringLiteral("Retry workspace connection"));
    setGlassAction(m_stripRetry, GlassAction{.prominent = false,
                                             .height = 25,
                                             .cornerRadius = std::nullopt,
                                             .usesAccentOutline = false,
                                             .destructive = false});
    connect(m_stripRetry, &QPushButton::clicked, this, [this] {
        if (m_model.retryWorkspace)
            m_model.retryWorkspace();
    });
    row->addWidget(m_stripIcon);
    row->addWidget(m_stripText);
    row->addWidget(m_stripRetry);
    row->addStretch(1);
    return strip;
}

QWidget *WorkspaceView::buildBanner()
{
    m_banner = new ShadedRow(&Palette::selectionShade, false, this);
    m_banner->setObjectName(QStringLiteral("banner"));
    auto *row = new QHBoxLayout(m_banner);
    row->setContentsMargins(18, 3, 18, 3);
    m_bannerText = new QLabel(m_banner);
    m_bannerText->setObjectName(QStringLiteral("bannerText"));
    m_bannerText->setFont(uiFont(12));
    m_undo = new QPushButton(QStringLiteral("Undo"), m_banner);
    m_undo->setFlat(true);
    m_undo->setCursor(Qt::PointingHandCursor);
    connect(m_undo, &QPushButton::clicked, this, [this] {
        if (const auto task = m_model.undoTrash())
            m_model.restore(*task);
    });
    auto *dismiss = new IconButton(QStringLiteral("xmark"), QStringLiteral("Dismiss message"), m_banner);
    connect(dismiss, &QAbstractButton::clicked, this, [this] {
        m_model.setBanner(std::nullopt);
        m_model.setUndoTrash(std::nullopt);
    });
    row->addWidget(m_bannerText);
    row->addWidget(m_undo);
    row->addStretch(1);
    row->addWidget(dismiss);
    return m_banner;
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
        widget = new quillmere::KanbanView(
            m_model,
            quillmere::KanbanView::Parts{
                .searchField = [this](QWidget *parent) -> QWidget * { return new SearchField(m_model, parent); },
                .projectActions = [this](QMenu *menu,
                                         const quillmere::Board &board) { addProjectActions(menu, m_model, board); }},
            m_pages);
        widget->setObjectName(QStringLiteral("boardPage"));
        break;
    case WorkspacePage::Kind::about:
        widget = new AboutView(m_model, m_pages);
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
    const auto theme = m_model.workspace() ? std::optional(m_model.workspace()->theme) : std::nullopt;
    const Palette next = resolvePalette(theme, scheme);
    if (next == m_palette && property("themed").toBool())
        return;
    m_palette = next;
    setProperty("themed", true);
    applyPalette(window(), m_palette);
    QPalette background = QWidget::palette();
    background.setColor(QPalette::Window, m_palette.canvas());
    setPalette(background);
    emit paletteChanged(m_palette);
}

void WorkspaceView::updateContent()
{
    switch (quillmere::contentState(m_model)) {
    case quillmere::ContentState::locked:
        m_content->setCurrentWidget(m_locked);
        break;
    case quillmere::ContentState::startupError:
        m_failed->setDescription(QString::fromStdString(*m_model.startupError()));
        m_content->setCurrentWidget(m_failed);
        break;
    case quillmere::ContentState::workspace:
        m_content->setCurrentWidget(m_main);
        break;
    case quillmere::ContentState::opening:
        m_content->setCurrentWidget(m_opening);
        break;
    }
    m_sidebar->setVisible(m_model.showsSidebar());
    m_sidebarLine->setVisible(m_model.showsSidebar());
    updateHeader();
    updateStatusStrip();
    updateBanner();
    updateBody();
    updateOnboarding();
    updateToast();
    updateSheet();
    updateNotice();
    considerOnboarding();
}

void WorkspaceView::updateHeader()
{
    m_header->setVisible(!quillmere::taskIsOpen(m_model));
    m_breadcrumb->setVisible(m_model.page().kind == WorkspacePage::Kind::about);
    const bool troubled = m_model.workspaceReconnecting() || m_model.workspaceServiceError().has_value();
    m_askQuillmere->setEnabled(!troubled);
    m_askAgent->setEnabled(!troubled);
    m_askAgent->setVisible(m_model.workspace() && m_model.workspace()->agentConnectionReady.value_or(false));
    const Palette palette = paletteOf(this);
    m_askQuillmere->setIcon(QIcon(symbol(this, QStringLiteral("sparkles"), 13, palette.text())));
    m_askAgent->setIcon(QIcon(symbol(this, QStringLiteral("bubble.left.and.text.bubble.right"), 13, palette.text())));
    if (auto *chevron = m_breadcrumb->findChild<QLabel *>(QStringLiteral("chevron")))
        chevron->setPixmap(symbol(this, QStringLiteral("chevron.right"), 8, palette.muted()));
}

void WorkspaceView::updateStatusStrip()
{
    const auto &error = m_model.workspaceServiceError();
    m_strip->setVisible(error || m_model.workspaceReconnecting());
    const Palette palette = paletteOf(this);
    auto *strip = static_cast<ShadedRow *>(m_strip);
    if (error) {
        strip->setShade(&Palette::selectionShade);
        m_stripIcon->setPixmap(symbol(this, QStringLiteral("exclamationmark.circle"), 12, palette.danger()));
        m_stripText->setText(QString::fromStdString(*error));
        m_stripRetry->show();
    } else {
        strip->setShade(&Palette::panelShade);
        m_stripIcon->setPixmap(symbol(this, QStringLiteral("arrow.clockwise"), 12, palette.muted()));
        m_stripText->setText(QStringLiteral("Reconnecting to workspace…"));
        m_stripRetry->hide();
    }
}

void WorkspaceView::updateBanner()
{
    const auto &banner = m_model.banner();
    m_banner->setVisible(banner.has_value());
    if (banner)
        m_bannerText->setText(QString::fromStdString(*banner));
    m_undo->setVisible(m_model.undoTrash().has_value());
}

void WorkspaceView::updateBody()
{
    const quillmere::WorkItem *selected = quillmere::selectedTask(m_model);
    if (selected && !selected->archivedAt) {
        m_taskTitle->setText(QString::fromStdString(selected->title));
        m_body->setCurrentWidget(m_taskScreen);
        return;
    }
    m_body->setCurrentWidget(m_pageArea);
    m_pages->setCurrentWidget(pageFor(m_model.page()));
    m_detailsLine->setVisible(selected != nullptr);
    m_details->setVisible(selected != nullptr);
    if (selected)
        m_detailsTitle->setText(QString::fromStdString(selected->title));
}

void WorkspaceView::updateToast()
{
    const auto &created = m_model.createdTask();
    if (!created || m_model.sheet()) {
        if (m_toast)
            m_toast->hide();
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
    if (!m_toast)
        m_toast = new TaskCreatedToast(m_model, *created, this);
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
    const auto &notice = m_model.notice();
    if (!notice) {
        if (m_alert)
            m_alert->close();
        return;
    }
    if (m_alert && m_alert->property("noticeId").toString() == QString::fromStdString(notice->id.text()))
        return;
    if (m_alert)
        m_alert->close();
    m_alert = new QMessageBox(QMessageBox::NoIcon, QString::fromStdString(notice->title),
                              QString::fromStdString(notice->message), QMessageBox::Ok, window());
    m_alert->setObjectName(QStringLiteral("noticeAlert"));
    m_alert->setAttribute(Qt::WA_DeleteOnClose);
    m_alert->setProperty("noticeId", QString::fromStdString(notice->id.text()));
    m_alert->setWindowModality(Qt::WindowModal);
    const auto id = notice->id;
    connect(m_alert, &QMessageBox::finished, this, [this, id] {
        m_alert = nullptr;
        if (m_model.notice() && m_model.notice()->id == id)
            m_model.setNotice(std::nullopt);
    });
    m_alert->open();
}

void WorkspaceView::updateOnboarding()
{
    const bool active = m_model.onboardingActive();
    m_sidebar->setVisible(!active && m_model.showsSidebar());
    m_sidebarLine->setVisible(!active && m_model.showsSidebar());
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
        m_onboarding = new WorkspaceOnboarding([this] { m_model.finishOnboarding(); }, this);
        // It takes the place of the whole content, sidebar included.
        layout()->addWidget(m_onboarding);
        m_onboarding->show();
        m_onboarding->setFocus();
    }
    m_onboarding->raise();
}

void WorkspaceView::considerOnboarding()
{
    const bool offer = quillmere::canOfferOnboarding(m_model);
    if (m_lastOffer == offer)
        return;
    m_lastOffer = offer;
    if (!offer)
        return;
    // Evaluated afresh one turn later: the change that made it true may be
    // one of several in a row.
    QTimer::singleShot(0, this, [this] {
        if (quillmere::canOfferOnboarding(m_model))
            m_model.offerOnboarding();
    });
}

void WorkspaceView::leaveTask()
{
    // One window-wide Escape: during the onboarding it is the onboarding's
    // "Skip".
    if (m_model.onboardingActive()) {
        m_model.finishOnboarding();
        return;
    }
    if (!m_model.selection())
        return;
    if (m_model.draftDirty()) {
        m_model.setBanner(std::string(WorkspaceModel::kUnsavedChanges));
        return;
    }
    m_model.setSelection(std::nullopt);
}

void WorkspaceView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
}

void WorkspaceView::placeOverlays()
{
    if (m_toast) {
        const QSize size = m_toast->sizeHint();
        m_toast->setGeometry(width() - size.width() - 20, height() - size.height() - 20, size.width(), size.height());
    }
}
