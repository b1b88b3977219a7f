#include "ui/window/MainWindow.h"

#include "model/WorkspaceModel.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Palette.h"
#include "ui/theme/TextStyle.h"
#include "ui/window/WorkspaceView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

namespace icons = quillmere::theme::icons;

namespace quillmere::window {

using namespace theme;

namespace {

// Edit commands go to whatever text field has focus.
void sendToFocus(const char *slot)
{
    if (QWidget *focus = QApplication::focusWidget())
        QMetaObject::invokeMethod(focus, slot);
}

} // namespace

MainWindow::MainWindow(WorkspaceModel &model, SystemAppearance *appearance, QWidget *parent)
    : MainWindow(model, appearance, WindowServices{}, parent)
{
}

MainWindow::MainWindow(WorkspaceModel &model, SystemAppearance *appearance, WindowServices services, QWidget *parent)
    : QMainWindow(parent), m_model(model), m_view(new WorkspaceView(model, appearance, std::move(services), this))
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Quillmere"));
    // The content keeps its own minimum; the window adds its menus and
    // toolbar to it rather than squeezing the content below it.
    setCentralWidget(m_view);
    buildMenus();
    // F10 opens the first menu, as in GNOME and KDE applications. On the menu
    // bar, so it waits while a sheet (which disables the bar) is up.
    auto *menuKey = new QShortcut(QKeySequence(Qt::Key_F10), menuBar());
    menuKey->setContext(Qt::WindowShortcut);
    connect(menuKey, &QShortcut::activated, this, [this] {
        if (!menuBar()->actions().isEmpty())
            menuBar()->setActiveAction(menuBar()->actions().front());
    });
    buildToolbar();
    connect(m_view, &WorkspaceView::paletteChanged, this, &MainWindow::updateToolbarIcons);
    connect(m_view, &WorkspaceView::pageToolbarChanged, this, &MainWindow::showPageActions);
    showPageActions(m_view->pageActions());
    connect(&m_model.window(), &WindowState::showsSidebarChanged, this, &MainWindow::updateSidebarAction);
    resize(kInitialSize);
    restoreFrame();
    // Keys and clicks reach the widget under them, not this window: only the
    // application sees them all.
    qApp->installEventFilter(this);
}

MainWindow::~MainWindow() = default;

// The menus follow the Linux desktops' conventions: every title and item
// has a mnemonic (Alt+letter, and F10 opens the first menu), Quit ends the
// File menu, Settings ends the Edit menu and About sits under Help.
void MainWindow::buildMenus()
{
    auto command = [this](QMenu *menu, const QString &text, WindowCommand which, const QKeySequence &keys = {}) {
        QAction *action = menu->addAction(text, this, [this, which] { emit commandTriggered(which); });
        action->setShortcut(keys);
        return action;
    };
    QMenuBar *bar = menuBar();
    bar->clear();

    QMenu *file = bar->addMenu(QStringLiteral("&File"));
    command(file, QStringLiteral("&New task"), WindowCommand::newTask, QKeySequence::New);
    command(file, QStringLiteral("&Find in Quillmere"), WindowCommand::findTasks, QKeySequence::Find);
    file->addSeparator();
    file->addAction(QStringLiteral("&Close"), QKeySequence::Close, this, [this] { close(); });
    // Ctrl+Q on every desktop, whatever the platform theme's key table says.
    file->addAction(QStringLiteral("&Quit Quillmere"), QKeySequence(QStringLiteral("Ctrl+Q")), this,
                    &MainWindow::quitRequested);

    QMenu *edit = bar->addMenu(QStringLiteral("&Edit"));
    const struct
    {
        const char *text;
        QKeySequence keys;
        const char *slot;
    } edits[] = {
        {"&Undo", QKeySequence::Undo, "undo"},
        {"&Redo", QKeySequence(QStringLiteral("Ctrl+Shift+Z")), "redo"},
        {nullptr, {}, nullptr},
        {"Cu&t", QKeySequence::Cut, "cut"},
        {"&Copy", QKeySequence::Copy, "copy"},
        {"&Paste", QKeySequence::Paste, "paste"},
        {"Select &All", QKeySequence::SelectAll, "selectAll"},
    };
    for (const auto &item : edits) {
        if (!item.text) {
            edit->addSeparator();
            continue;
        }
        QAction *action =
            edit->addAction(QString::fromUtf8(item.text), item.keys, this, [slot = item.slot] { sendToFocus(slot); });
        // The fields handle these keys themselves; the menu only names them.
        action->setShortcutContext(Qt::WidgetShortcut);
    }
    edit->addSeparator();
    command(edit, QStringLiteral("&Settings…"), WindowCommand::settings, QKeySequence(QStringLiteral("Ctrl+,")));

    QMenu *view = bar->addMenu(QStringLiteral("&View"));
    command(view, QStringLiteral("Toggle &Sidebar"), WindowCommand::toggleSidebar,
            QKeySequence(QStringLiteral("Ctrl+Alt+S")));
    view->addAction(QStringLiteral("Toggle &Full Screen"), QKeySequence::FullScreen, this,
                    [this] { setWindowState(windowState() ^ Qt::WindowFullScreen); });

    QMenu *window = bar->addMenu(QStringLiteral("&Window"));
    window->addAction(QStringLiteral("&Minimize"), QKeySequence(QStringLiteral("Ctrl+M")), this,
                      [this] { showMinimized(); });
    window->addAction(QStringLiteral("Ma&ximize"), this,
                      [this] { setWindowState(windowState() ^ Qt::WindowMaximized); });

    QMenu *help = bar->addMenu(QStringLiteral("&Help"));
    if (m_updateAction)
        help->addAction(m_updateAction);
    command(help, QStringLiteral("&About Quillmere"), WindowCommand::about);
}

void MainWindow::setUpdateAction(QAction *action)
{
    m_updateAction = action;
    buildMenus();
}

void MainWindow::buildToolbar()
{
    m_toolbar = new QToolBar(QStringLiteral("Workspace"), this);
    m_toolbar->setObjectName(QStringLiteral("Workspace"));
    m_toolbar->setMovable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_sidebarAction =
        m_toolbar->addAction(QString(), this, [this] { emit commandTriggered(WindowCommand::toggleSidebar); });
    m_sidebarAction->setObjectName(QStringLiteral("Sidebar"));
    updateSidebarAction();
    auto *title = new QLabel(QStringLiteral("Quillmere"), m_toolbar);
    title->setObjectName(QStringLiteral("WorkspaceTitle"));
    title->setFont(textFont(TextStyle::headline));
    title->setContentsMargins(8, 0, 8, 0);
    m_toolbar->addWidget(title);
    auto *space = new QWidget(m_toolbar);
    space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolbar->addWidget(space);
    const struct
    {
        const char *name;
        const char *label;
        const char *symbol;
        WindowCommand command;
    } buttons[] = {
        {"Dashboard", "Dashboard", "square.grid.2x2", WindowCommand::dashboard},
        {"Search", "Find in Quillmere", "magnifyingglass", WindowCommand::findTasks},
        {"Settings", "Settings", "gearshape", WindowCommand::settings},
    };
    for (const auto &button : buttons) {
        QAction *action = m_toolbar->addAction(QString::fromUtf8(button.label), this,
                                               [this, which = button.command] { emit commandTriggered(which); });
        action->setObjectName(QString::fromLatin1(button.name));
        action->setToolTip(QString::fromUtf8(button.label));
        action->setProperty("symbol", QString::fromLatin1(button.symbol));
    }
    m_sidebarAction->setProperty("symbol", QStringLiteral("sidebar.left"));
    addToolBar(Qt::TopToolBarArea, m_toolbar);
    updateToolbarIcons();
}

void MainWindow::updateToolbarIcons()
{
    const Palette palette = paletteOf(m_view);
    for (QAction *action : m_toolbar->actions()) {
        const QString symbol = action->property("symbol").toString();
        if (!symbol.isEmpty())
            action->setIcon(QIcon(icons::symbolPixmap(symbol, 15, palette.text(), devicePixelRatioF())));
    }
}

void MainWindow::showPageActions(const QList<QAction *> &actions)
{
    // The page owns its actions: taking them off the toolbar deletes nothing.
    for (const QPointer<QAction> &action : m_pageActions)
        if (action)
            m_toolbar->removeAction(action);
    m_pageActions.clear();
    QAction *before = nullptr;
    for (QAction *action : m_toolbar->actions())
        if (action->objectName() == QLatin1String("Dashboard"))
            before = action;
    for (QAction *action : actions) {
        m_toolbar->insertAction(before, action);
        m_pageActions.append(action);
        // Text buttons on a toolbar of icons for the page's actions that have
        // no icon; a page that brings its own button keeps its look.
        if (qobject_cast<QWidgetAction *>(action))
            continue;
        if (auto *button = qobject_cast<QToolButton *>(m_toolbar->widgetForAction(action)))
            button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    }
}

void MainWindow::updateSidebarAction()
{
    const QString label = QString::fromLatin1(sidebarToggleLabel(m_model.window().showsSidebar()));
    m_sidebarAction->setText(label);
    m_sidebarAction->setToolTip(label);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    event->ignore();
    if (permitClose && !permitClose())
        return;
    saveFrame();
    hide();
    emit hidden();
}

void MainWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange)
        m_model.window().setIsWorkspaceWindowActive(isActiveWindow());
    QMainWindow::changeEvent(event);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::MouseButtonPress:
        if (watched->isWidgetType() && holds(static_cast<QWidget *>(watched)))
            m_model.userActed();
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

// In this window, or in a popup (a menu, a picker's list) opened from it.
bool MainWindow::holds(const QWidget *widget) const
{
    for (const QWidget *window = widget->window(); window;
         window = window->parentWidget() ? window->parentWidget()->window() : nullptr)
        if (window == this)
            return true;
    return false;
}

void MainWindow::restoreFrame()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        // A laptop screen can be smaller than the first frame: keep it all on screen.
        const QRect available = screen->availableGeometry();
        QRect frame(QPoint(), size().boundedTo(available.size()).expandedTo(minimumSize()));
        frame.moveCenter(available.center());
        resize(frame.size());
        move(frame.topLeft());
    }
    // Only the main profile remembers the frame: a QA build or a profile named
    // on the command line always opens centred.
    if (QSettings *defaults = m_model.defaults())
        restoreGeometry(defaults->value(QLatin1String(kFrameKey)).toByteArray());
}

void MainWindow::saveFrame()
{
    if (QSettings *defaults = m_model.defaults())
        defaults->setValue(QLatin1String(kFrameKey), saveGeometry());
}

} // namespace quillmere::window

#include "moc_MainWindow.cpp"
