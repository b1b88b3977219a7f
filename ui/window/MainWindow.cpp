#include "ui/window/MainWindow.h"

#include "model/WorkspaceModel.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Palette.h"
#include "ui/window/WorkspaceView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QToolBar>

using quillmere::WindowCommand;
using quillmere::WorkspaceModel;

namespace {

// Edit commands go to whatever text field has focus.
void sendToFocus(const char *slot)
{
    if (QWidget *focus = QApplication::focusWidget())
        QMetaObject::invokeMethod(focus, slot);
}

} // namespace

MainWindow::MainWindow(WorkspaceModel &model, SystemAppearance *appearance, QWidget *parent)
    : QMainWindow(parent), m_model(model), m_view(new WorkspaceView(model, appearance, this))
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Quillmere"));
    setCentralWidget(m_view);
    // The minimum is the content's, with the menu bar and toolbar above it:
    // a window of only 980 × 640 cut off the foot of the sidebar and the board.
    m_view->setMinimumSize(kMinimumSize);
    buildMenus();
    buildToolbar();
    connect(m_view, &WorkspaceView::paletteChanged, this, &MainWindow::updateToolbarIcons);
    connect(&m_model, &WorkspaceModel::showsSidebarChanged, this, &MainWindow::updateSidebarAction);
    resize(kInitialSize);
    restoreFrame();
}

MainWindow::~MainWindow() = default;

void MainWindow::buildMenus()
{
    auto command = [this](QMenu *menu, const QString &text, WindowCommand which, const QKeySequence &keys = {}) {
        QAction *action = menu->addAction(text, this, [this, which] { emit commandTriggered(which); });
        action->setShortcut(keys);
        return action;
    };
    QMenuBar *bar = menuBar();
    bar->clear();
    m_appMenu = bar->addMenu(QStringLiteral("Quillmere"));
    command(m_appMenu, QStringLiteral("About Quillmere"), WindowCommand::about);
    if (m_updateAction)
        m_appMenu->addAction(m_updateAction);
    m_appMenu->addAction(QStringLiteral("Show Quillmere"), this, &MainWindow::showRequested);
    m_appMenu->addSeparator();
    command(m_appMenu, QStringLiteral("Settings…"), WindowCommand::settings, QKeySequence(QStringLiteral("Ctrl+,")));
    m_appMenu->addSeparator();
    m_appMenu->addAction(QStringLiteral("Hide Quillmere"), QKeySequence(QStringLiteral("Ctrl+H")), this,
                         [this] { close(); });
    m_appMenu->addSeparator();
    m_appMenu->addAction(QStringLiteral("Quit Quillmere"), QKeySequence::Quit, this, &MainWindow::quitRequested);

    QMenu *file = bar->addMenu(QStringLiteral("File"));
    command(file, QStringLiteral("New task"), WindowCommand::newTask, QKeySequence::New);
    command(file, QStringLiteral("Find in Quillmere"), WindowCommand::findTasks, QKeySequence::Find);
    file->addSeparator();
    file->addAction(QStringLiteral("Close"), QKeySequence::Close, this, [this] { close(); });

    QMenu *edit = bar->addMenu(QStringLiteral("Edit"));
    edit->addAction(QStringLiteral("Undo"), QKeySequence::Undo, this, [] { sendToFocus("undo"); });
    edit->addAction(QStringLiteral("Redo"), QKeySequence(QStringLiteral("Ctrl+Shift+Z")), this,
                    [] { sendToFocus("redo"); });
    edit->addSeparator();
    edit->addAction(QStringLiteral("Cut"), QKeySequence::Cut, this, [] { sendToFocus("cut"); });
    edit->addAction(QStringLiteral("Copy"), QKeySequence::Copy, this, [] { sendToFocus("copy"); });
    edit->addAction(QStringLiteral("Paste"), QKeySequence::Paste, this, [] { sendToFocus("paste"); });
    edit->addAction(QStringLiteral("Select All"), QKeySequence::SelectAll, this, [] { sendToFocus("selectAll"); });
    // The fields handle these keys themselves; the menu only names them.
    for (QAction *action : edit->actions())
        action->setShortcutContext(Qt::WidgetShortcut);

    QMenu *view = bar->addMenu(QStringLiteral("View"));
    command(view, QStringLiteral("Toggle Sidebar"), WindowCommand::toggleSidebar,
            QKeySequence(QStringLiteral("Ctrl+Alt+S")));
    view->addAction(QStringLiteral("Toggle Full Screen"), QKeySequence::FullScreen, this,
                    [this] { setWindowState(windowState() ^ Qt::WindowFullScreen); });

    QMenu *window = bar->addMenu(QStringLiteral("Window"));
    window->addAction(QStringLiteral("Minimize"), QKeySequence(QStringLiteral("Ctrl+M")), this,
                      [this] { showMinimized(); });
    window->addAction(QStringLiteral("Zoom"), this, [this] { setWindowState(windowState() ^ Qt::WindowMaximized); });
    window->addAction(QStringLiteral("Bring All to Front"), this, [this] {
        raise();
        activateWindow();
    });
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
    title->setFont(uiFont(13, QFont::DemiBold));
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

void MainWindow::updateSidebarAction()
{
    const QString label = QString::fromLatin1(quillmere::sidebarToggleLabel(m_model.showsSidebar()));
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
        m_model.setIsWorkspaceWindowKey(isActiveWindow());
    QMainWindow::changeEvent(event);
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
