#include "ui/task/details/TaskEditFields.h"

#include "model/WorkspaceModel.h"
#include "ui/board/logic/BoardLayout.h"
#include "ui/board/logic/CardText.h"
#include "ui/task/details/DueDateControl.h"
#include "ui/task/details/TitleField.h"
#include "ui/task/details/logic/TaskEditSession.h"
#include "ui/task/details/logic/TaskPlacement.h"
#include "ui/theme/BoardDropdown.h"
#include "ui/theme/Divider.h"
#include "ui/theme/Glass.h"
#include "ui/theme/IconButton.h"
#include "ui/theme/Palette.h"
#include "ui/theme/RoleLabel.h"
#include "ui/theme/TextStyle.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace CardText = quillmere::board::CardText;

namespace quillmere::task {

using namespace theme;
using namespace details;

namespace {

std::vector<WorkStatus> editableStatuses(const Workspace *workspace)
{
    std::vector<WorkStatus> statuses{WorkStatus::todo};
    if (CardText::agentConnectionReady(workspace))
        statuses.push_back(WorkStatus::sent);
    statuses.push_back(WorkStatus::working);
    statuses.push_back(WorkStatus::done);
    return statuses;
}

QString text(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Writes a text into a field only when it differs, so the caret stays put.
void showText(QPlainTextEdit *field, const std::string &value)
{
    const QString next = QString::fromStdString(value);
    if (field->toPlainText() != next)
        field->setPlainText(next);
}

} // namespace

TaskEditFields::TaskEditFields(WorkspaceModel &model, TaskEditSession &editor, QWidget *parent)
    : QWidget(parent), m_model(model), m_editor(editor)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    m_title = new TitleField(this);
    m_title->setPlaceholderText(QStringLiteral("Task title"));
    m_title->setAccessibleName(QStringLiteral("Task title"));
    m_title->setFont(textFont(TextStyle::title1, QFont::DemiBold));
    column->addWidget(m_title);
    connect(m_title, &TitleField::textEdited, this,
            [this](const QString &t) { editDraft([&](TaskDraft &d) { d.title = t.toStdString(); }); });

    auto *idBlock = new QVBoxLayout;
    idBlock->setSpacing(4);
    idBlock->addWidget(
        new RoleLabel(QStringLiteral("Task ID"), TextStyle::caption, RoleLabel::Role::muted, this, QFont::DemiBold));
    m_taskId = new RoleLabel(QString(), TextStyle::caption, RoleLabel::Role::muted, this);
    m_taskId->setFont(codeFont(TextStyle::caption));
    m_taskId->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_taskId->setAccessibleName(QStringLiteral("Task ID"));
    idBlock->addWidget(m_taskId);
    column->addLayout(idBlock);

    const WorkItem &item = editor.item();
    m_status = new BoardDropdown<WorkStatus>(
        QStringLiteral("Status"), board::ColumnRules::symbol(item.status), {}, item.status,
        [](const WorkStatus &s) { return text(json::textOf(s)); }, this);
    m_project = new BoardDropdown<std::string>(
        QStringLiteral("Project"), QStringLiteral("folder"), {}, item.boardId,
        [this](const std::string &id) { return QString::fromStdString(m_model.store().projectName(id)); }, this);
    m_issueType = new BoardDropdown<pairwell::IssueType>(
        QStringLiteral("Issue type"), QStringLiteral("circle.dashed"),
        {pairwell::kAllIssueTypes.begin(), pairwell::kAllIssueTypes.end()}, pairwell::IssueType::issue,
        [](const pairwell::IssueType &t) { return text(pairwell::json::textOf(t)); }, this);
    m_priority = new BoardDropdown<Priority>(QStringLiteral("Priority"), QStringLiteral("flag"),
                                             {kAllPriorities.begin(), kAllPriorities.end()}, Priority::none,
                                             [](const Priority &p) { return text(label(p)); }, this);
    for (BoardDropdownBase *menu : {static_cast<BoardDropdownBase *>(m_status), static_cast<BoardDropdownBase *>(m_project),
                                    static_cast<BoardDropdownBase *>(m_issueType),
                                    static_cast<BoardDropdownBase *>(m_priority)})
        menu->setCompact(true);
    connect(m_status, &BoardDropdownBase::chosen, this,
            [this] { m_model.move(m_editor.item(), m_status->selection(), std::nullopt, std::nullopt, true); });
    connect(m_project, &BoardDropdownBase::chosen, this, [this] {
        m_model.move(m_editor.item(), m_editor.item().status, m_project->selection(), std::nullopt, true);
    });
    connect(m_issueType, &BoardDropdownBase::chosen, this,
            [this] { editDraft([&](TaskDraft &d) { d.issueType = m_issueType->selection(); }); });
    connect(m_priority, &BoardDropdownBase::chosen, this,
            [this] { editDraft([&](TaskDraft &d) { d.priority = m_priority->selection(); }); });

    m_due = new DueDateControl(this);
    m_clearDue = new IconButton(QStringLiteral("xmark"), QStringLiteral("Clear due date"), this);
    connect(m_due, &DueDateControl::picked, this,
            [this](const std::string &key) { editDraft([&](TaskDraft &d) { d.due = key; }); });
    connect(m_clearDue, &IconButton::clicked, this, [this] { editDraft([](TaskDraft &d) { d.due.reset(); }); });
    auto *dueRow = new QHBoxLayout;
    dueRow->setSpacing(5);
    dueRow->addWidget(m_due);
    dueRow->addWidget(m_clearDue);
    dueRow->addStretch(1);

    m_automaticOrder =
        new RoleLabel(QStringLiteral("Urgent first, newest first"), TextStyle::caption, RoleLabel::Role::muted, this);
    m_up = new IconButton(QStringLiteral("arrow.up"), QStringLiteral("Move task up"), this);
    m_down = new IconButton(QStringLiteral("arrow.down"), QStringLiteral("Move task down"), this);
    auto *orderRow = new QHBoxLayout;
    orderRow->setSpacing(5);
    orderRow->addWidget(m_automaticOrder);
    orderRow->addWidget(m_up);
    orderRow->addWidget(m_down);
    orderRow->addStretch(1);
    const auto moveBeside = [this](bool up) {
        const WorkItem &task = m_editor.item();
        const auto order = columnOrder(task, m_model.store().workspace() ? &*m_model.store().workspace() : nullptr);
        const auto &anchor = up ? order.upAnchor : order.downAnchor;
        if (anchor)
            m_model.move(task, task.status, std::nullopt, *anchor, up);
    };
    connect(m_up, &IconButton::clicked, this, [moveBeside] { moveBeside(true); });
    connect(m_down, &IconButton::clicked, this, [moveBeside] { moveBeside(false); });

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(9);
    grid->setVerticalSpacing(10);
    const auto row = [&](int r, const QString &title, QWidget *control, QLayout *layout = nullptr) {
        grid->addWidget(new RoleLabel(title, TextStyle::callout, RoleLabel::Role::muted, this), r, 0);
        if (control)
            grid->addWidget(control, r, 1, Qt::AlignLeft);
        else
            grid->addLayout(layout, r, 1);
    };
    row(0, QStringLiteral("Status"), m_status);
    row(1, QStringLiteral("Project"), m_project);
    row(2, QStringLiteral("Issue type"), m_issueType);
    row(3, QStringLiteral("Priority"), m_priority);
    row(4, QStringLiteral("Due date"), nullptr, dueRow);
    row(5, QStringLiteral("Order"), nullptr, orderRow);
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);
    column->addWidget(new Divider(Qt::Horizontal, this));

    m_notes = new QPlainTextEdit(this);
    m_criteria = new QPlainTextEdit(this);
    column->addWidget(labelled(QStringLiteral("Notes"), m_notes, 130));
    column->addWidget(labelled(QStringLiteral("Definition of done"), m_criteria, 68));
    connect(m_notes, &QPlainTextEdit::textChanged, this,
            [this] { editDraft([&](TaskDraft &d) { d.notes = m_notes->toPlainText().toStdString(); }); });
    connect(m_criteria, &QPlainTextEdit::textChanged, this,
            [this] { editDraft([&](TaskDraft &d) { d.criteria = m_criteria->toPlainText().toStdString(); }); });
    refresh();
}

QWidget *TaskEditFields::labelled(const QString &label, QWidget *editor, int height)
{
    auto *box = new QWidget(this);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    column->addWidget(new RoleLabel(label, TextStyle::callout, RoleLabel::Role::text, box, QFont::DemiBold));
    auto *surface = new SurfaceFrame(8, box);
    auto *inside = new QVBoxLayout(surface);
    inside->setContentsMargins(5, 5, 5, 5);
    editor->setParent(surface);
    editor->setFont(textFont(TextStyle::callout));
    editor->setAccessibleName(label);
    editor->setFixedHeight(height - 10);
    static_cast<QPlainTextEdit *>(editor)->setFrameShape(QFrame::NoFrame);
    static_cast<QPlainTextEdit *>(editor)->setTabChangesFocus(true);
    inside->addWidget(editor);
    column->addWidget(surface);
    return box;
}

void TaskEditFields::editDraft(const std::function<void(TaskDraft &)> &change)
{
    TaskDraft draft = m_editor.draft();
    change(draft);
    m_editor.edit(std::move(draft));
}

void TaskEditFields::refresh()
{
    const TaskDraft &draft = m_editor.draft();
    const WorkItem &item = m_editor.item();
    const Workspace *workspace = m_model.store().workspace() ? &*m_model.store().workspace() : nullptr;

    if (m_title->text().toStdString() != draft.title)
        m_title->setText(QString::fromStdString(draft.title));
    m_taskId->setText(QString::fromStdString(item.taskKey.value_or(item.id)));
    {
        const QSignalBlocker notes(m_notes), criteria(m_criteria);
        showText(m_notes, draft.notes);
        showText(m_criteria, draft.criteria);
    }

    // Moves wait until nothing is unsaved; the draft menus never do.
    const bool movable = !m_editor.dirty() && !m_editor.commentDirty() && !m_editor.saving();
    m_status->setChoices(editableStatuses(workspace));
    m_status->setSelection(item.status);
    m_status->setSymbol(board::ColumnRules::symbol(item.status));
    m_status->setEnabled(movable);
    std::vector<std::string> boards;
    if (workspace)
        for (const Board &board : workspace->boards)
            boards.push_back(board.id);
    m_project->setChoices(std::move(boards));
    m_project->setSelection(item.boardId);
    m_project->setEnabled(movable);
    m_issueType->setSelection(draft.issueType);
    m_issueType->setSymbol(draft.issueType == pairwell::IssueType::bug ? QStringLiteral("ladybug")
                                                                        : QStringLiteral("circle.dashed"));
    m_priority->setSelection(draft.priority);
    m_due->setDue(draft.due);
    m_clearDue->setVisible(draft.due.has_value());

    const bool automatic = item.status == WorkStatus::todo;
    const ColumnOrder order = columnOrder(item, workspace);
    m_automaticOrder->setVisible(automatic);
    m_up->setVisible(!automatic);
    m_down->setVisible(!automatic);
    m_up->setEnabled(order.canMoveUp && movable);
    m_down->setEnabled(order.canMoveDown && movable);
}

} // namespace quillmere::task

#include "moc_TaskEditFields.cpp"
