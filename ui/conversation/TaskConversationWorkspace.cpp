#include "ui/conversation/TaskConversationWorkspace.h"

#include "model/WorkspaceModel.h"
#include "platform/apps/FileRevealer.h"
#include "platform/apps/TaskEditor.h"
#include "ui/conversation/ConversationComposer.h"
#include "ui/conversation/TaskConversationView.h"
#include "ui/conversation/logic/ConversationRules.h"
#include "ui/conversation/logic/TaskConversationController.h"
#include "ui/task/details/AgentRunStatus.h"
#include "ui/task/pane/logic/WorkPaneRules.h"
#include "ui/theme/Divider.h"
#include "ui/theme/Glass.h"
#include "ui/theme/Palette.h"
#include "ui/theme/RoleLabel.h"
#include "ui/theme/TaskKeyLabel.h"
#include "ui/theme/TextStyle.h"
#include "ui/theme/core/ShownText.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QShortcut>
#include <QTextLayout>
#include <QVBoxLayout>

namespace quillmere::conversation {

using namespace theme;

namespace {

// Without the desktop's file manager, "Open in editor" shows nothing.
class NoFileManager : public platform::FileRevealer
{
public:
    void reveal(const QString &) override {}
};

constexpr WorkStatus kListOrder[] = {WorkStatus::working, WorkStatus::sent, WorkStatus::todo, WorkStatus::done};

QString statusName(WorkStatus status)
{
    const auto text = json::textOf(status);
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// A task's title in the list: on up to two lines, the second ending in "…"
// when the title is longer still.
class RowTitle : public QWidget
{
public:
    static constexpr int kMaxLines = 2;

    RowTitle(const QString &title, bool open, QWidget *parent) : QWidget(parent), m_title(title)
    {
        setObjectName(QStringLiteral("taskScreenRowTitle"));
        // A long title ends in "…" on its second line; the row's name is whole.
        setProperty("elidesText", true);
        setFont(textFont(TextStyle::body, open ? QFont::DemiBold : QFont::Medium));
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(m_title), fontMetrics().lineSpacing()}; }
    QSize minimumSizeHint() const override { return {fontMetrics().horizontalAdvance(QStringLiteral("…")), 0}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return int(lines(width).size()) * fontMetrics().lineSpacing(); }

    // The lines as shown now.
    QStringList shownLines() const
    {
        QStringList shown;
        for (const QString &line : lines(width()))
            shown << line;
        return shown;
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        setProperty("shownText", shownLines().join(QLatin1Char('\n')));
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(paletteOf(this).text());
        const QFontMetrics metrics = fontMetrics();
        int y = 0;
        for (const QString &line : lines(width())) {
            painter.drawText(QRect(0, y, width(), metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += metrics.lineSpacing();
        }
    }

private:
    // The lines the title takes at `width`, the last one elided.
    std::vector<QString> lines(int width) const
    {
        std::vector<QString> out;
        QTextLayout layout(m_title, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(std::max(1, width));
            if (int(out.size()) == kMaxLines - 1) {
                out.push_back(fontMetrics().elidedText(m_title.mid(line.textStart()).simplified(), Qt::ElideRight,
                                                       std::max(1, width)));
                break;
            }
            out.push_back(m_title.mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();
        return out;
    }

    QString m_title;
};

// A task of the list: its key and title (two lines at most), and below them
// its priority and, where it says something, its run's status; the open
// task's row on the selection shade with a hairline border, a hovered one on
// the hover shade. Drawn here, as a style sheet would bring the toolkit's
// own colours into a dark theme.
class TaskListRow : public QAbstractButton
{
public:
    static constexpr int kPaddingX = 13;
    static constexpr int kPaddingY = 7;
    static constexpr qreal kRadius = 7;

    TaskListRow(WorkspaceModel &model, const WorkItem &task, const AgentRun *run, bool open, QWidget *parent)
        : QAbstractButton(parent)
    {
        setCheckable(true);
        setChecked(open);
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(shownText(task.title));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(kPaddingX, kPaddingY, kPaddingX, kPaddingY);
        column->setSpacing(4);
        auto *first = new QHBoxLayout;
        first->setSpacing(6);
        auto *key = new TaskKeyLabel(TextStyle::caption, this);
        key->setTaskKey(task.taskKey);
        key->setTextInteractionFlags(Qt::NoTextInteraction);
        auto *title = new RowTitle(accessibleName(), open, this);
        // On the title's first baseline.
        key->setContentsMargins(0, title->fontMetrics().ascent() - key->fontMetrics().ascent(), 0, 0);
        first->addWidget(key, 0, Qt::AlignTop);
        first->addWidget(title, 1);
        column->addLayout(first);

        auto *second = new QHBoxLayout;
        second->setSpacing(4);
        const std::string_view priorityName = label(task.priority);
        auto *priority = new RoleLabel(QString::fromUtf8(priorityName.data(), qsizetype(priorityName.size())),
                                       TextStyle::caption, RoleLabel::Role::muted, this);
        priority->setWordWrap(false);
        second->addWidget(priority);
        second->addSpacing(3);
        second->addStretch(1);
        if (run) {
            auto *status = new task::AgentRunStatus(model, *run, 12, this);
            status->setObjectName(QStringLiteral("taskScreenRowStatus"));
            status->setFont(textFont(TextStyle::caption));
            second->addWidget(status);
        }
        column->addLayout(second);
        // The row takes every click and key; what it holds only shows.
        for (QWidget *part : findChildren<QWidget *>())
            part->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    QSize sizeHint() const override
    {
        const int width = task::kTaskListWidth;
        return {width, heightForWidth(width)};
    }
    QSize minimumSizeHint() const override { return {0, heightForWidth(task::kTaskListWidth)}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return layout()->totalHeightForWidth(width); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Palette palette = paletteOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPainterPath face = glassShape(QRectF(rect()).adjusted(1, 1, -1, -1), kRadius);
        if (isChecked()) {
            painter.fillPath(face, palette.selectionShade());
            painter.setPen(QPen(palette.line(), 1));
            painter.drawPath(glassShape(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), kRadius - 0.5));
        } else if (underMouse() || isDown()) {
            painter.fillPath(face, palette.hoverShade());
        }
        if (hasFocus())
            paintFocusRing(painter, face, palette);
    }
};

} // namespace

TaskConversationWorkspace::TaskConversationWorkspace(WorkspaceModel &model, QSettings *settings,
                                                     ComposerDevices devices, task::TaskWorkPaneContent paneContent,
                                                     QWidget *parent)
    : QWidget(parent), m_model(model), m_settingsStore(settings), m_devices(std::move(devices)),
      m_settings(task::TaskScreenSettings::read(settings))
{
    setObjectName(QStringLiteral("taskScreen"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_list = new QWidget(this);
    m_list->setObjectName(QStringLiteral("taskScreenTaskList"));
    m_list->setFixedWidth(task::kTaskListWidth);
    auto *listColumn = new QVBoxLayout(m_list);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    auto *header = new QWidget(m_list);
    header->setFixedHeight(52);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 0, 16, 0);
    m_project = new QLabel(header);
    m_project->setTextFormat(Qt::PlainText);
    m_project->setFont(textFont(TextStyle::headline));
    m_newTask = new QPushButton(QStringLiteral("+"), header);
    m_newTask->setObjectName(QStringLiteral("taskScreenNewTask"));
    m_newTask->setAccessibleName(QStringLiteral("New task"));
    m_newTask->setToolTip(QStringLiteral("New task"));
    m_newTask->setFlat(true);
    connect(m_newTask, &QPushButton::clicked, this, [this] { m_model.newTask(WorkStatus::todo); });
    headerRow->addWidget(m_project, 1);
    headerRow->addWidget(m_newTask);
    listColumn->addWidget(header);
    listColumn->addWidget(new Divider(Qt::Horizontal, m_list));
    auto *scroll = new QScrollArea(m_list);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *groups = new QWidget;
    m_groups = new QVBoxLayout(groups);
    m_groups->setContentsMargins(10, 10, 10, 10);
    m_groups->setSpacing(15);
    scroll->setWidget(groups);
    listColumn->addWidget(scroll, 1);
    m_listLine = new Divider(Qt::Vertical, this);

    m_threadHost = new QWidget(this);
    m_threadLayout = new QVBoxLayout(m_threadHost);
    m_threadLayout->setContentsMargins(0, 0, 0, 0);
    m_paneLine = new Divider(Qt::Vertical, this);
    m_pane = new task::TaskWorkPane(m_model, std::move(paneContent), this);
    connect(m_pane, &task::TaskWorkPane::tabChosen, this, [this](task::TaskWorkTab tab) {
        task::TaskScreenSettings next = m_settings;
        next.tab = tab;
        setSettings(next);
    });
    connect(m_pane, &task::TaskWorkPane::docksLogsChosen, this, [this](bool docks) {
        task::TaskScreenSettings next = m_settings;
        next.docksLogs = docks;
        setSettings(next);
    });
    connect(m_pane, &task::TaskWorkPane::closeRequested, this, [this] {
        task::TaskScreenSettings next = m_settings;
        next.showsInspector = false;
        setSettings(next);
    });
    row->addWidget(m_list);
    row->addWidget(m_listLine);
    row->addWidget(m_threadHost, 1);
    row->addWidget(m_paneLine);
    row->addWidget(m_pane);

    // The footer's "Open in editor": the user's code editor, else Files.
    static NoFileManager none;
    m_editor = std::make_unique<platform::TaskEditor>(m_devices.editor ? m_devices.editor()
                                                                       : platform::TaskEditor::Environment{},
                                                      m_devices.revealer ? m_devices.revealer() : none);

    buildShortcuts();
    connect(&m_model.store(), &WorkspaceStore::workspaceChanged, this, [this] {
        updateList();
        if (m_ask)
            m_ask->setEnabled(rules::agentConnectionReady(m_model.store().workspace() ? &*m_model.store().workspace() : nullptr));
    });
    connect(&m_model.drafts(), &ConversationDrafts::conversationsReset, this, [this] {
        m_threadTaskId.clear();
        rebuildThread();
    });
    updateLayout();
}

TaskConversationWorkspace::~TaskConversationWorkspace() = default;

void TaskConversationWorkspace::buildShortcuts()
{
    // Scoped to the screen: they act only while it (or a child) has focus,
    // and the composer's own bindings are no shortcut, so they never collide.
    const auto add = [this](const QKeySequence &keys, std::function<void()> act) {
        auto *s = new QShortcut(keys, this);
        s->setContext(Qt::WidgetWithChildrenShortcut);
        connect(s, &QShortcut::activated, this, std::move(act));
        return s;
    };
    using task::tabShortcut;
    add(tabShortcut(task::TaskWorkTab::changes), [this] { shortcut(task::TaskWorkTab::changes); });
    add(tabShortcut(task::TaskWorkTab::logs), [this] { shortcut(task::TaskWorkTab::logs); });
    add(tabShortcut(task::TaskWorkTab::preview), [this] { shortcut(task::TaskWorkTab::preview); });
    m_ask = add(tabShortcut(task::TaskWorkTab::ask), [this] { shortcut(task::TaskWorkTab::ask); });
    m_ask->setEnabled(rules::agentConnectionReady(m_model.store().workspace() ? &*m_model.store().workspace() : nullptr));
}

void TaskConversationWorkspace::showTask(const WorkItem &task)
{
    m_task = task;
    rebuildThread();
    updateList();
    updateLayout();
}

void TaskConversationWorkspace::closeTask()
{
    m_pane->present(std::nullopt, m_settings.tab, m_settings.docksLogs);
}

void TaskConversationWorkspace::rebuildThread()
{
    if (!m_task)
        return;
    if (m_task->id == m_threadTaskId && m_thread)
        return;
    m_threadTaskId = m_task->id;
    delete m_thread;
    auto controller = std::make_unique<TaskConversationController>(m_model, *m_task);
    m_thread = new TaskConversationView(std::move(controller), m_devices, m_threadHost);
    m_thread->composer()->setEditor([this](const QString &folder) { m_editor->open(folder); },
                                    [this] { return m_editor->name(); });
    m_thread->setShowsInspector(m_settings.showsInspector);
    connect(m_thread, &TaskConversationView::toggleInspector, this, [this] {
        task::TaskScreenSettings next = m_settings;
        next.showsInspector = !next.showsInspector;
        setSettings(next);
    });
    connect(m_thread, &TaskConversationView::leave, this, &TaskConversationWorkspace::leave);
    m_threadLayout->addWidget(m_thread);
}

void TaskConversationWorkspace::shortcut(task::TaskWorkTab tab)
{
    task::TaskScreenSettings next = m_settings;
    next.toggle(tab);
    setSettings(next);
}

void TaskConversationWorkspace::setSettings(task::TaskScreenSettings settings)
{
    if (settings == m_settings)
        return;
    m_settings = settings;
    m_settings.write(m_settingsStore);
    if (m_thread)
        m_thread->setShowsInspector(m_settings.showsInspector);
    updateLayout();
}

bool TaskConversationWorkspace::escape()
{
    if (m_thread && m_thread->escape())
        return true;
    leave();
    return true;
}

void TaskConversationWorkspace::leave()
{
    if (m_model.window().draftDirty()) {
        m_model.window().setBanner(WindowState::kUnsavedChanges);
        return;
    }
    m_model.window().setSelection(std::nullopt);
}

void TaskConversationWorkspace::updateLayout()
{
    const task::TaskScreenLayout layout = task::taskScreenLayout(width(), m_settings.showsInspector, m_settings.tab);
    m_list->setVisible(layout.showsTaskList);
    m_listLine->setVisible(layout.showsTaskList);
    m_pane->setVisible(m_settings.showsInspector);
    m_paneLine->setVisible(m_settings.showsInspector);
    m_pane->setFixedWidth(layout.paneWidth);
    // A hidden pane holds no content: nothing loads for it.
    m_pane->present(m_settings.showsInspector ? m_task : std::nullopt, m_settings.tab, m_settings.docksLogs);
}

void TaskConversationWorkspace::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateLayout();
}

void TaskConversationWorkspace::updateList()
{
    while (QLayoutItem *item = m_groups->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!m_task || !m_model.store().workspace())
        return;
    const std::string &boardId = m_task->boardId;
    const bool known = std::any_of(m_model.store().boards().begin(), m_model.store().boards().end(),
                                   [&](const Board &b) { return b.id == boardId; });
    m_project->setText(known ? shownText(m_model.store().projectName(boardId)) : QStringLiteral("Project"));
    m_newTask->setEnabled(!m_model.store().workspaceReconnecting() && !m_model.store().workspaceServiceError());
    const Workspace &w = *m_model.store().workspace();
    for (const WorkStatus status : kListOrder) {
        std::vector<const WorkItem *> tasks;
        for (const WorkItem &t : w.tasks)
            if (t.boardId == boardId && !t.deleted && !t.archivedAt && t.status == status)
                tasks.push_back(&t);
        if (tasks.empty())
            continue;
        auto *group = new QWidget;
        auto *column = new QVBoxLayout(group);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(3);
        auto *heading = new QLabel(statusName(status) + QStringLiteral("  ") + QString::number(tasks.size()), group);
        heading->setFont(textFont(TextStyle::caption, QFont::DemiBold));
        heading->setForegroundRole(QPalette::PlaceholderText);
        heading->setContentsMargins(9, 0, 9, 2);
        column->addWidget(heading);
        for (const WorkItem *t : tasks) {
            const AgentRun *run = latestRun(&w, t->id);
            auto *rowButton =
                new TaskListRow(m_model, *t, run && rules::rowRunWorthShowing(*run, t->status) ? run : nullptr,
                                t->id == m_task->id, group);
            rowButton->setObjectName(QStringLiteral("taskScreenRow-") + QString::fromStdString(t->id));
            const WorkItem copy = *t;
            connect(rowButton, &QAbstractButton::clicked, this, [this, copy] { m_model.select(copy); });
            column->addWidget(rowButton);
        }
        m_groups->addWidget(group);
    }
    m_groups->addStretch(1);
}

} // namespace quillmere::conversation

#include "moc_TaskConversationWorkspace.cpp"
