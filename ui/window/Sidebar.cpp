#include "ui/window/Sidebar.h"

#include "model/WorkspaceModel.h"
#include "ui/theme/Glass.h"
#include "ui/theme/IconButton.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Palette.h"
#include "ui/theme/ProjectIcon.h"
#include "ui/theme/TextStyle.h"
#include "ui/theme/ThemedScrollView.h"
#include "ui/window/ProjectActions.h"
#include "ui/window/WindowRules.h"
#include "ui/theme/core/ShownText.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace icons = quillmere::theme::icons;

namespace quillmere::window {

using namespace theme;

namespace {

// The sidebar's sizes, in logical pixels.
struct SidebarMetrics
{
    static constexpr int kRowHeight = 39;
    static constexpr int kRowWidthHint = 160;
    static constexpr qreal kRowRadius = 7;
    static constexpr int kRowInset = 14;  // left and right inside a row, and the column's sides
    static constexpr int kIconWidth = 16;
    static constexpr int kIconGap = 11;   // between the icon and the title
    static constexpr qreal kSymbolSize = 13;
    static constexpr TextStyle kStyle = TextStyle::body;
    static constexpr qreal kBarWidth = 3; // the selected row's accent bar
    static constexpr qreal kBarHeight = 23;
    static constexpr qreal kBarRadius = 2;
    static constexpr qreal kDisabledOpacity = 0.55;
    static constexpr int kSpacing = 3;    // between rows
    static constexpr int kTop = 12;
    static constexpr int kBottom = 20;
    static constexpr int kHeaderTop = 8;
    static constexpr int kHeaderTrailing = 5;
    static constexpr TextStyle kHeaderStyle = TextStyle::callout;
    static constexpr int kDividerGap = 8; // above and below the divider
};

} // namespace

SidebarButton::SidebarButton(const QString &title, const QString &symbol, QWidget *parent)
    : QAbstractButton(parent), m_symbol(symbol)
{
    setText(title);
    setToolTip(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SidebarButton::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
    update();
}

void SidebarButton::setProject(const std::optional<Board> &project)
{
    if (project == m_project)
        return;
    m_project = project;
    if (project) {
        setText(shownText(project->name));
        setToolTip(shownToolTip(text()));
        setAccessibleName(text());
    }
    update();
}

QSize SidebarButton::sizeHint() const
{
    return {SidebarMetrics::kRowWidthHint, SidebarMetrics::kRowHeight};
}

void SidebarButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SidebarButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SidebarButton::paintEvent(QPaintEvent *)
{
    const Palette palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(SidebarMetrics::kDisabledOpacity);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), SidebarMetrics::kRowRadius, SidebarMetrics::kRowRadius);
    if (m_selected)
        painter.fillPath(shape, palette.selectionShade());
    else if (m_hovered && isEnabled())
        painter.fillPath(shape, palette.hoverShade());
    if (m_selected) {
        QPainterPath bar;
        bar.addRoundedRect(QRectF(0, (height() - SidebarMetrics::kBarHeight) / 2.0, SidebarMetrics::kBarWidth,
                                  SidebarMetrics::kBarHeight),
                           SidebarMetrics::kBarRadius, SidebarMetrics::kBarRadius);
        painter.fillPath(bar, palette.accent());
    }
    const QColor iconColor = m_selected ? palette.text() : palette.muted();
    const QRectF icon(SidebarMetrics::kRowInset, (height() - SidebarMetrics::kIconWidth) / 2.0,
                      SidebarMetrics::kIconWidth, SidebarMetrics::kIconWidth);
    if (m_project) {
        const qreal side = SidebarMetrics::kSymbolSize;
        ProjectIcon::paint(painter, QRectF(icon.center().x() - side / 2, icon.center().y() - side / 2, side, side),
                           m_project->icon,
                           iconColor);
    } else {
        icons::paintSymbol(painter, icon, m_symbol, SidebarMetrics::kSymbolSize, iconColor);
    }
    painter.setFont(textFont(SidebarMetrics::kStyle, m_selected ? QFont::DemiBold : QFont::Normal));
    painter.setPen(palette.text());
    constexpr int textLeft = SidebarMetrics::kRowInset + SidebarMetrics::kIconWidth + SidebarMetrics::kIconGap;
    const QRect textRect(textLeft, 0, width() - textLeft - SidebarMetrics::kRowInset, height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                     painter.fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
    if (hasFocus()) {
        QPainterPath ring;
        const qreal inset = kFocusRingWidth / 2;
        ring.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), SidebarMetrics::kRowRadius,
                            SidebarMetrics::kRowRadius);
        paintFocusRing(painter, ring, palette);
    }
}

namespace {

// A project row with its context menu.
class ProjectRow : public SidebarButton
{
public:
    ProjectRow(WorkspaceModel &model, const Board &board, QWidget *parent)
        : SidebarButton(QString::fromStdString(board.name), {}, parent), m_model(model), m_boardId(board.id)
    {
        setProject(board);
        setObjectName(QStringLiteral("sidebarProject:") + QString::fromStdString(board.id));
        connect(this, &QAbstractButton::clicked, this, [this] { m_model.navigate(WorkspacePage::board(m_boardId)); });
    }

protected:
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        if (m_model.store().workspaceReconnecting() || m_model.store().workspaceServiceError() || !m_model.store().workspace())
            return;
        // The row outlives edits of its project: the menu's writes need the
        // project as it is now, or they fail on a stale revision.
        const auto &boards = m_model.store().workspace()->boards;
        const auto board = std::find_if(boards.begin(), boards.end(),
                                        [this](const Board &candidate) { return candidate.id == m_boardId; });
        if (board == boards.end())
            return;
        auto *menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        addProjectActions(menu, m_model, *board);
        menu->popup(event->globalPos());
    }

private:
    WorkspaceModel &m_model;
    std::string m_boardId;
};

QWidget *divider(QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    line->setBackgroundRole(QPalette::Mid);
    line->setObjectName(QStringLiteral("line"));
    return line;
}

} // namespace

Sidebar::Sidebar(WorkspaceModel &model, QWidget *parent) : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("sidebar"));
    rebuild();
    for (auto signal : {&WindowState::pageChanged, &WindowState::selectionChanged})
        connect(&m_model.window(), signal, this, &Sidebar::updateState);
    for (auto signal : {&WorkspaceStore::workspaceReconnectingChanged, &WorkspaceStore::workspaceServiceErrorChanged})
        connect(&m_model.store(), signal, this, &Sidebar::updateState);
    connect(&m_model.store(), &WorkspaceStore::workspaceChanged, this, [this] {
        rebuildProjects();
        updateState();
    });
}

SidebarButton *Sidebar::nav(const QString &title, const QString &symbol, const QString &name,
                            std::function<bool()> selected, std::function<void()> action, QLayout *into)
{
    auto *button = new SidebarButton(title, symbol, this);
    button->setObjectName(name);
    connect(button, &QAbstractButton::clicked, this, std::move(action));
    into->addWidget(button);
    m_entries.emplace_back(button, std::move(selected));
    return button;
}

void Sidebar::rebuild()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(SidebarMetrics::kRowInset, SidebarMetrics::kTop, SidebarMetrics::kRowInset,
                               SidebarMetrics::kBottom);
    column->setSpacing(SidebarMetrics::kSpacing);
    auto page = [this](WorkspacePage target) {
        return std::pair{[this, target] { return m_model.window().page() == target; },
                         [this, target] { m_model.navigate(target); }};
    };
    auto addPage = [&](const QString &title, const QString &symbol, const QString &name, WorkspacePage target,
                       QLayout *into) {
        auto [selected, action] = page(target);
        return nav(title, symbol, name, selected, action, into);
    };
    addPage(QStringLiteral("Dashboard"), QStringLiteral("square.grid.2x2"), QStringLiteral("sidebarDashboard"),
            WorkspacePage::dashboard(), column);
    addPage(QStringLiteral("All tasks"), QStringLiteral("list.bullet.rectangle"), QStringLiteral("sidebarAll"),
            WorkspacePage::all(), column);
    addPage(QStringLiteral("Recent Tasks"), QStringLiteral("clock"), QStringLiteral("sidebarRecent"),
            WorkspacePage::recent(), column);

    m_askGroup = new QWidget(this);
    auto *ask = new QVBoxLayout(m_askGroup);
    ask->setContentsMargins(0, 0, 0, 0);
    ask->setSpacing(SidebarMetrics::kSpacing);
    m_guarded.append(addPage(QStringLiteral("Ask Quillmere"), QStringLiteral("sparkles"),
                             QStringLiteral("sidebarAskQuillmere"), WorkspacePage::assistant(), ask));
    m_askAgent = nav(
        QStringLiteral("Ask my agent"), QStringLiteral("bubble.left.and.text.bubble.right"),
        QStringLiteral("sidebarAskAgent"), [] { return false; },
        [this] { m_model.window().setSheet(WorkspaceSheet::plain(WorkspaceSheet::Plain::agentChat)); }, ask);
    m_askAgent->setToolTip(QStringLiteral("Ask my agent (Ctrl+Shift+K)"));
    m_guarded.append(m_askAgent);
    column->addWidget(m_askGroup);

    auto *header = new QWidget(this);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(SidebarMetrics::kRowInset, SidebarMetrics::kHeaderTop,
                                  SidebarMetrics::kHeaderTrailing, 0);
    auto *projects = new QLabel(QStringLiteral("Projects"), header);
    projects->setFont(textFont(SidebarMetrics::kHeaderStyle));
    projects->setForegroundRole(QPalette::PlaceholderText);
    headerRow->addWidget(projects);
    headerRow->addStretch(1);
    auto *plus = new IconButton(QStringLiteral("plus"), QStringLiteral("New project"), header);
    plus->setObjectName(QStringLiteral("sidebarNewProjectIcon"));
    connect(plus, &QAbstractButton::clicked, this,
            [this] { m_model.window().setSheet(WorkspaceSheet{.value = WorkspaceSheet::Project{.board = std::nullopt}}); });
    headerRow->addWidget(plus);
    m_newProjectHeader = plus;
    column->addWidget(header);

    auto *scroll = new ThemedScrollView(Qt::Vertical, this);
    auto *list = new QWidget(scroll);
    m_projects = new QVBoxLayout(list);
    m_projects->setContentsMargins(0, 0, 0, 0);
    m_projects->setSpacing(SidebarMetrics::kSpacing);
    m_newProjectRow = new SidebarButton(QStringLiteral("New project"), QStringLiteral("plus"), list);
    m_newProjectRow->setObjectName(QStringLiteral("sidebarNewProject"));
    connect(m_newProjectRow, &QAbstractButton::clicked, this,
            [this] { m_model.window().setSheet(WorkspaceSheet{.value = WorkspaceSheet::Project{.board = std::nullopt}}); });
    m_projects->addWidget(m_newProjectRow);
    m_projects->addStretch(1);
    scroll->setWidget(list);
    list->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    column->addSpacing(SidebarMetrics::kDividerGap);
    column->addWidget(divider(this));
    column->addSpacing(SidebarMetrics::kDividerGap);
    addPage(QStringLiteral("Archive"), QStringLiteral("archivebox"), QStringLiteral("sidebarArchive"),
            WorkspacePage::archive(), column);
    addPage(QStringLiteral("Trash"), QStringLiteral("trash"), QStringLiteral("sidebarTrash"), WorkspacePage::trash(),
            column);
    addPage(QStringLiteral("Skills"), QStringLiteral("books.vertical"), QStringLiteral("sidebarSkills"),
            WorkspacePage::skills(), column);
    addPage(QStringLiteral("About Quillmere"), QStringLiteral("info.circle"), QStringLiteral("sidebarAbout"),
            WorkspacePage::about(), column);
    m_settings = nav(
        QStringLiteral("Settings"), QStringLiteral("gearshape"), QStringLiteral("sidebarSettings"),
        [] { return false; }, [this] { m_model.window().setSheet(WorkspaceSheet::plain(WorkspaceSheet::Plain::settings)); },
        column);
    rebuildProjects();
    updateState();
}

void Sidebar::rebuildProjects()
{
    const std::vector<Board> none;
    const auto &boards = m_model.store().workspace() ? m_model.store().workspace()->boards : none;
    // Rows before the "New project" row and the stretch.
    std::vector<ProjectRow *> rows;
    for (int i = 0; i < m_projects->count(); ++i) {
        if (auto *row = dynamic_cast<ProjectRow *>(m_projects->itemAt(i)->widget()))
            rows.push_back(row);
    }
    bool same = rows.size() == boards.size();
    for (std::size_t i = 0; same && i < rows.size(); ++i)
        same = rows[i]->objectName() == QStringLiteral("sidebarProject:") + QString::fromStdString(boards[i].id)
               && rows[i]->text() == QString::fromStdString(boards[i].name);
    if (same && !rows.empty()) {
        for (std::size_t i = 0; i < rows.size(); ++i)
            rows[i]->setProject(boards[i]);
    }
    if (same)
        return;
    std::erase_if(m_entries, [&rows](const auto &entry) {
        return std::find(rows.begin(), rows.end(), entry.first) != rows.end();
    });
    for (ProjectRow *row : rows)
        delete row;
    for (std::size_t i = 0; i < boards.size(); ++i) {
        auto *row = new ProjectRow(m_model, boards[i], m_projects->parentWidget());
        m_projects->insertWidget(static_cast<int>(i), row);
        const std::string id = boards[i].id;
        m_entries.emplace_back(row, [this, id] { return m_model.window().page() == WorkspacePage::board(id); });
    }
}

void Sidebar::updateState()
{
    const bool open = taskIsOpen(m_model);
    setFixedWidth(open ? kNarrowWidth : kWidth);
    m_askGroup->setVisible(open);
    const bool ready = m_model.store().workspace() && m_model.store().workspace()->agentConnectionReady.value_or(false);
    m_askAgent->setVisible(ready);
    const bool troubled = m_model.store().workspaceReconnecting() || m_model.store().workspaceServiceError().has_value();
    for (QWidget *widget : m_guarded)
        widget->setEnabled(!troubled);
    const bool snapshot = m_model.store().workspace().has_value();
    m_newProjectHeader->setEnabled(snapshot && !troubled);
    m_newProjectRow->setEnabled(snapshot && !troubled);
    m_settings->setEnabled(snapshot);
    for (const auto &[button, selected] : m_entries)
        button->setSelected(selected());
}

void Sidebar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), paletteOf(this).sidebarShade());
}

} // namespace quillmere::window

#include "moc_Sidebar.cpp"
