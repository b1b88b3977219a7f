#include "ui/task/details/TaskDetails.h"

#include "model/WorkspaceModel.h"
#include "pairwell/markdown/TaskPlan.h"
#include "platform/ondevice/OnDeviceModel.h"
#include "ui/task/PlanDocumentView.h"
#include "ui/task/TaskControls.h"
#include "ui/task/details/DesktopTaskFiles.h"
#include "ui/task/details/PanelSheet.h"
#include "ui/task/details/RunDetails.h"
#include "ui/task/details/TaskActivitySection.h"
#include "ui/task/details/TaskComments.h"
#include "ui/task/details/TaskEditFields.h"
#include "ui/task/details/TaskHistoryHost.h"
#include "ui/task/details/logic/TaskEditSession.h"
#include "ui/task/details/logic/TaskPlacement.h"
#include "ui/task/logic/DraftTimer.h"
#include "ui/theme/ButtonSymbol.h"
#include "ui/theme/Divider.h"
#include "ui/theme/Glass.h"
#include "ui/theme/IconButton.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Palette.h"
#include "ui/theme/RoleLabel.h"
#include "ui/theme/ThemedScrollView.h"
#include "ui/theme/core/ShownText.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

namespace icons = quillmere::theme::icons;

namespace quillmere::task {

using namespace theme;
using namespace details;

namespace {

QIcon symbol(const QWidget *widget, const QString &name, const QColor &color)
{
    return QIcon(icons::symbolPixmap(name, 12, color, widget->devicePixelRatioF()));
}

QString planDraftKey(const std::string &taskId)
{
    return QStringLiteral("planDraft.") + QString::fromStdString(taskId);
}

// The standard settings, or the profile's own when the model keeps some.
std::unique_ptr<QSettings> settingsOf(WorkspaceModel &model)
{
    if (model.defaults())
        return std::make_unique<QSettings>(model.defaults()->fileName(), model.defaults()->format());
    return std::make_unique<QSettings>();
}

// The stored draft goes with a saved plan here as well as in the editor: an
// editor torn down while its save was out can no longer forget it itself.
QCoro::Task<void> savePlan(WorkspaceModel *model, std::string id, std::string expected, std::string next,
                           std::shared_ptr<QSettings> settings, QString draftKey)
{
    auto request = ops::setTaskPlan(id, expected, next);
    co_await model->send(std::move(request));
    settings->remove(draftKey);
    settings->sync();
}

TaskDetails::Timers defaultTimers()
{
    return {.autosave = new task::QtDraftTimer, .copied = new task::QtDraftTimer};
}

} // namespace

TaskDetails::TaskDetails(WorkspaceModel &model, WorkItem item, QWidget *parent)
    : TaskDetails(model, std::move(item), defaultTimers(), parent)
{
}

TaskDetails::TaskDetails(WorkspaceModel &model, WorkItem item, Timers timers, QWidget *parent)
    : QWidget(parent), m_model(model), m_copiedTimer(timers.copied)
{
    setObjectName(QStringLiteral("taskDetails"));
    setAccessibleName(QStringLiteral("Task details"));
    WorkspaceModel *host = &model;
    m_editor = std::make_unique<TaskEditSession>(
        std::move(item),
        TaskEditSession::Hooks{
            .save = [host](std::string id, std::int64_t revision, ops::TaskChanges changes) -> QCoro::Task<WorkItem> {
                auto request = ops::updateTask(id, revision, changes);
                ItemResponse reply = co_await host->send(std::move(request));
                co_return reply.task;
            },
            .lostSave = [host](std::exception_ptr error) { host->show(error); }},
        model.window(), timers.autosave);
    m_copiedTimer->setParent(this);
    connect(m_copiedTimer, &task::DraftTimer::timeout, this, [this] {
        m_copied = false;
        refresh();
    });

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(buildHeader());
    outer->addWidget(new Divider(Qt::Horizontal, this));
    auto *scroll = new ThemedScrollView(Qt::Vertical, this);
    // It takes focus to scroll by keyboard: the screen reader names it.
    scroll->setAccessibleName(QStringLiteral("Task details"));
    scroll->setTrackRole([](const theme::Palette &palette) { return palette.panelShade(); });
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(17, 17, 17, 17);
    column->setSpacing(16);
    m_fields = new TaskEditFields(model, *m_editor, content);
    column->addWidget(m_fields);
    column->addWidget(buildPlanSection());
    m_files = new DesktopTaskFiles(model, m_editor->item().id, false, content);
    column->addWidget(m_files);
    m_error = new RoleLabel(QString(), TextStyle::caption, RoleLabel::Role::danger, content);
    m_error->setObjectName(QStringLiteral("saveError"));
    column->addWidget(m_error);
    column->addWidget(buildSaveRow());
    m_runSlot = new QVBoxLayout;
    column->addLayout(m_runSlot);
    m_forceComplete = new QPushButton(QStringLiteral("Mark Done Anyway"), content);
    m_history = new QPushButton(QStringLiteral("View revision history"), content);
    m_history->setObjectName(QStringLiteral("taskHistory"));
    setButtonSymbol(m_history, QStringLiteral("clock.arrow.circlepath"));
    column->addWidget(m_forceComplete, 0, Qt::AlignLeft);
    column->addWidget(m_history, 0, Qt::AlignLeft);
    column->addWidget(new TaskActivitySection(model, m_editor->item().id, content));
    m_comments = new TaskComments(model, m_editor->item(), content);
    column->addWidget(m_comments);
    connect(m_comments, &TaskComments::dirtyChanged, m_editor.get(), &TaskEditSession::setCommentDirty);
    connect(m_forceComplete, &QPushButton::clicked, this, &TaskDetails::confirmForceComplete);
    connect(m_history, &QPushButton::clicked, this, &TaskDetails::openHistory);
    column->addWidget(new Divider(Qt::Horizontal, content));
    m_trash = new QPushButton(QStringLiteral("Move to Trash"), content);
    setGlassAction(m_trash, GlassAction{.prominent = false, .height = 30, .cornerRadius = std::nullopt, .usesAccentOutline = false, .destructive = true});
    column->addWidget(m_trash, 0, Qt::AlignLeft);
    connect(m_trash, &QPushButton::clicked, this, [this] { m_model.trash(m_editor->item()); });
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    connect(m_editor.get(), &TaskEditSession::changed, this, &TaskDetails::refresh);
    connect(&model.store(), &WorkspaceStore::workspaceChanged, this, &TaskDetails::refresh);
    refresh();
}

TaskDetails::~TaskDetails()
{
    // Unsaved edits go out before the panel's widgets do.
    m_editor->leave();
}

QWidget *TaskDetails::buildHeader()
{
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(17, 9, 17, 9);
    row->addWidget(new RoleLabel(QStringLiteral("Task details"), TextStyle::callout, RoleLabel::Role::muted, header,
                                 QFont::DemiBold));
    row->addStretch(1);
    m_copy = new QPushButton(header);
    m_copy->setObjectName(QStringLiteral("copyTaskId"));
    m_copy->setToolTip(QStringLiteral("Copy the full task ID to the clipboard"));
    setGlassAction(m_copy, GlassAction{.prominent = false, .height = 26, .cornerRadius = std::nullopt, .usesAccentOutline = false, .destructive = false});
    row->addWidget(m_copy);
    auto *close = new IconButton(QStringLiteral("xmark"), QStringLiteral("Close task details"), header);
    row->addWidget(close);
    connect(m_copy, &QPushButton::clicked, this, &TaskDetails::copyTaskId);
    connect(close, &IconButton::clicked, this, &TaskDetails::closePanel);
    return header;
}

QWidget *TaskDetails::buildPlanSection()
{
    auto *section = new QWidget(this);
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(9);
    column->addWidget(new RoleLabel(QStringLiteral("Plan"), TextStyle::headline, RoleLabel::Role::text, section));
    m_plan = new QPushButton(section);
    m_plan->setObjectName(QStringLiteral("taskPlan"));
    column->addWidget(m_plan, 0, Qt::AlignLeft);
    m_planCaption = new RoleLabel(QStringLiteral("Markdown document · Open to preview or edit"), TextStyle::caption,
                                  RoleLabel::Role::muted, section);
    column->addWidget(m_planCaption);
    connect(m_plan, &QPushButton::clicked, this, &TaskDetails::openPlan);
    return section;
}

QWidget *TaskDetails::buildSaveRow()
{
    auto *rowWidget = new QWidget(this);
    auto *row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(0, 0, 0, 0);
    m_savedRow = new QWidget(rowWidget);
    auto *saved = new QHBoxLayout(m_savedRow);
    saved->setContentsMargins(0, 0, 0, 0);
    saved->setSpacing(4);
    saved->addWidget(new SymbolView(QStringLiteral("checkmark"), RoleLabel::Role::muted, 11, m_savedRow));
    m_saved = new RoleLabel(QStringLiteral("Saved"), TextStyle::caption, RoleLabel::Role::muted, m_savedRow);
    m_saved->setObjectName(QStringLiteral("savedState"));
    saved->addWidget(m_saved);
    m_saveNow = new QPushButton(QStringLiteral("Save now"), rowWidget);
    m_saving = new QPushButton(QStringLiteral("Saving…"), rowWidget);
    m_saving->setEnabled(false);
    m_keepMine = new QPushButton(QStringLiteral("Keep my edits"), rowWidget);
    m_useSaved = new QPushButton(QStringLiteral("Use saved text"), rowWidget);
    for (QWidget *w : {static_cast<QWidget *>(m_savedRow), static_cast<QWidget *>(m_saveNow),
                       static_cast<QWidget *>(m_saving), static_cast<QWidget *>(m_useSaved),
                       static_cast<QWidget *>(m_keepMine)})
        row->addWidget(w);
    row->addStretch(1);
    connect(m_saveNow, &QPushButton::clicked, this, [this] { m_editor->saveNow(); });
    connect(m_useSaved, &QPushButton::clicked, this, [this] { m_editor->useSavedText(); });
    connect(m_keepMine, &QPushButton::clicked, this, [this] { m_editor->keepMyEdits(); });
    return rowWidget;
}

void TaskDetails::setItem(WorkItem item)
{
    m_comments->setItem(item);
    m_editor->setItem(std::move(item));
}

void TaskDetails::setCommentDirty(bool dirty)
{
    m_editor->setCommentDirty(dirty);
}

void TaskDetails::refresh()
{
    const TaskEditSession &editor = *m_editor;
    const WorkItem &item = editor.item();
    const Workspace *workspace = m_model.store().workspace() ? &*m_model.store().workspace() : nullptr;
    const Palette palette = paletteOf(this);

    m_copy->setText(m_copied ? QStringLiteral("Copied") : QStringLiteral("Copy task ID"));
    m_copy->setIcon(symbol(this, m_copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"), palette.text()));
    m_fields->setEnabled(!editor.saving());
    m_fields->refresh();

    const bool hasPlan = item.planMarkdown && !item.planMarkdown->empty();
    m_plan->setText(hasPlan ? QString::fromStdString(pairwell::TaskPlan::filename(item.taskKey.value_or(item.id)))
                            : QStringLiteral("Create plan"));
    m_plan->setIcon(symbol(this, QStringLiteral("doc.text"), palette.text()));
    m_plan->setToolTip(hasPlan ? QStringLiteral("Open the attached Markdown plan")
                               : QStringLiteral("Create a Markdown plan for this task"));
    m_planCaption->setVisible(hasPlan);

    m_error->setVisible(editor.error().has_value());
    m_error->setText(shownText(editor.error().value_or("")));
    const auto state = editor.state();
    m_savedRow->setVisible(state == TaskEditSession::SaveState::clean);
    m_saveNow->setVisible(state == TaskEditSession::SaveState::unsaved);
    m_saveNow->setEnabled(editor.canSaveNow());
    m_saving->setVisible(state == TaskEditSession::SaveState::saving);
    m_keepMine->setVisible(state == TaskEditSession::SaveState::conflict);
    m_useSaved->setVisible(state != TaskEditSession::SaveState::clean);
    m_useSaved->setEnabled(state != TaskEditSession::SaveState::saving);

    const bool unsavedFields = editor.dirty() || editor.saving();
    m_forceComplete->setVisible(offersForcedCompletion(item, workspace));
    m_forceComplete->setEnabled(!unsavedFields && !editor.commentDirty());
    m_history->setEnabled(!unsavedFields);
    m_trash->setEnabled(!unsavedFields && !editor.commentDirty());
    refreshRun();
}

void TaskDetails::refreshRun()
{
    const Workspace *workspace = m_model.store().workspace() ? &*m_model.store().workspace() : nullptr;
    const AgentRun *run = panelRun(m_editor->item().id, workspace);
    if (!run) {
        delete m_run;
        m_run = nullptr;
        return;
    }
    if (m_run) {
        m_run->setRun(*run, m_editor->item().revision);
        return;
    }
    m_run = new RunDetails(m_model, *run, m_editor->item().revision, this);
    m_runSlot->addWidget(m_run);
}

void TaskDetails::copyTaskId()
{
    const WorkItem &item = m_editor->item();
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    // QClipboard reports no refused write, so a copy always counts as done.
    clipboard->setText(QString::fromStdString(item.taskKey.value_or(item.id)));
    m_copied = true;
    m_copiedTimer->start(kCopiedFor);
    refresh();
}

void TaskDetails::closePanel()
{
    if (m_model.window().draftDirty()) {
        m_model.window().setBanner(WindowState::kUnsavedChanges);
        return;
    }
    m_model.window().setSelection(std::nullopt);
}

void presentPlanSheet(WorkspaceModel &model, const WorkItem &task, std::string context, QWidget *parent,
                      const QString &objectName)
{
    const std::string id = task.id;
    const std::string markdown = task.planMarkdown.value_or("");
    const QString key = planDraftKey(id);
    std::shared_ptr<QSettings> settings = settingsOf(model);
    const QVariant stored = settings->value(key);
    task::PlanEditorInputs inputs{
        .markdown = markdown,
        .draft = stored.isValid() ? std::optional(stored.toString().toStdString()) : std::nullopt,
        .proposal = std::nullopt,
        .reference = task.taskKey.value_or(task.id),
        .context = std::move(context)};
    WorkspaceModel *writer = &model;
    auto *sheet = new PanelSheet(model, 680, 0, 0);
    sheet->setObjectName(objectName);
    sheet->setMinimumHeight(720);
    auto *editorView = new PlanDocumentView(
        inputs,
        [writer, id, markdown, settings, key](std::string next) {
            return savePlan(writer, id, markdown, std::move(next), settings, key);
        },
        [settings, key](std::optional<std::string> text) {
            if (text)
                settings->setValue(key, QString::fromStdString(*text));
            else
                settings->remove(key);
            settings->sync();
        },
        writer->onDeviceModel(), nullptr, sheet);
    sheet->content()->addWidget(editorView);
    QObject::connect(editorView, &PlanDocumentView::dismissed, sheet, &PanelSheet::putAway);
    // Escape must not tear the editor away mid-save: its outcome, a failure
    // above all, shows in the editor.
    QObject::connect(&editorView->model(), &task::PlanEditorModel::changed, sheet,
                     [sheet, editorView] { sheet->setDismissible(editorView->canDismissInteractively()); });
    sheet->present(parent);
}

void TaskDetails::openPlan()
{
    // The plan's context is the task as it is being edited, saved or not.
    const TaskDraft &draft = m_editor->draft();
    presentPlanSheet(m_model, m_editor->item(),
                     draft.title + "\n" + draft.notes + "\nDefinition of done: " + draft.criteria, this,
                     QStringLiteral("planSheet"));
}

void TaskDetails::openHistory()
{
    auto *sheet = new PanelSheet(m_model, 600, 0, 0);
    sheet->setObjectName(QStringLiteral("historySheet"));
    sheet->setMinimumHeight(650);
    auto *history = new TaskHistoryHost(m_model, m_editor->item().id, sheet);
    sheet->content()->addWidget(history, 1);
    connect(history, &TaskHistoryHost::closeRequested, sheet, &PanelSheet::putAway);
    sheet->present(this);
}

void TaskDetails::confirmForceComplete()
{
    auto *alert = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Mark this task done anyway?"),
                                  QStringLiteral("Mark this task done anyway?"), QMessageBox::Cancel, window());
    alert->setInformativeText(QStringLiteral("This stops any active agent run and moves the task to Done."));
    alert->setObjectName(QStringLiteral("forceCompleteAlert"));
    QPushButton *done = alert->addButton(QStringLiteral("Mark Done"), QMessageBox::AcceptRole);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    WorkspaceModel *model = &m_model;
    const std::string id = m_editor->item().id;
    connect(done, &QPushButton::clicked, this, [model, id] {
        model->perform([model, id]() -> QCoro::Task<> {
            auto request = ops::forceCompleteTask(id);
            co_await model->send(std::move(request));
        });
    });
    alert->open();
}

void TaskDetails::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), paletteOf(this).panelShade());
}

} // namespace quillmere::task

#include "moc_TaskDetails.cpp"
