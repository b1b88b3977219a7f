#include "ui/task/git/TaskGitActions.h"

#include "ui/task/git/GitSheets.h"
#include "ui/task/git/logic/GitActionsFlow.h"
#include "ui/theme/ButtonSymbol.h"
#include "ui/theme/RoleLabel.h"
#include "ui/theme/core/ShownText.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere::task {

using namespace theme;

namespace {

QPushButton *entry(const QString &title, const QString &symbol, const QString &id, QWidget *parent)
{
    // The look is the inspector's: no style of the panel's own.
    auto *button = new QPushButton(title, parent);
    button->setObjectName(id);
    button->setAccessibleName(title);
    setButtonSymbol(button, symbol);
    return button;
}

} // namespace

TaskGitActions::TaskGitActions(WorkspaceModel &model, WorkItem task, QWidget *parent)
    : QWidget(parent), m_model(model), m_flow(new GitActionsFlow(model, std::move(task), this)),
      m_commit(entry(QStringLiteral("Commit staged files…"), QStringLiteral("checkmark.circle"),
                     QStringLiteral("taskReviewCommit"), this)),
      m_push(entry(QStringLiteral("Push task branch…"), QStringLiteral("arrow.up.to.line"),
                   QStringLiteral("taskReviewPush"), this)),
      m_pull(entry(QStringLiteral("Draft pull request…"), QStringLiteral("arrow.triangle.pull"),
                   QStringLiteral("taskReviewPullRequest"), this)),
      m_status(new RoleLabel(QString(), TextStyle::caption, RoleLabel::Role::muted, this))
{
    setObjectName(QStringLiteral("taskGitActions"));
    setAccessibleName(QStringLiteral("Git actions"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    for (QPushButton *button : {m_commit, m_push, m_pull})
        column->addWidget(button, 0, Qt::AlignLeft);
    m_status->setObjectName(QStringLiteral("taskGitStatus"));
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_status->hide();
    column->addWidget(m_status);
    connect(m_commit, &QPushButton::clicked, m_flow, &GitActionsFlow::reviewCommit);
    connect(m_push, &QPushButton::clicked, m_flow, &GitActionsFlow::reviewPush);
    connect(m_pull, &QPushButton::clicked, m_flow, &GitActionsFlow::reviewPull);
    connect(m_flow, &GitActionsFlow::changed, this, &TaskGitActions::follow);
    follow();
}

TaskGitActions::~TaskGitActions()
{
    // The sheets live in the window's overlay and point at the flow: they
    // go with the panel.
    for (QPointer<GitSheet> *shown : {&m_commitSheet, &m_pushSheet, &m_pullSheet})
        if (GitSheet *sheet = shown->data()) {
            disconnect(sheet, nullptr, this, nullptr);
            sheet->putAway();
        }
}

void TaskGitActions::setTask(WorkItem task)
{
    m_flow->setTask(std::move(task));
}

const WorkItem &TaskGitActions::task() const
{
    return m_flow->task();
}

std::optional<QString> TaskGitActions::statusText() const
{
    return m_status->isHidden() ? std::nullopt : std::optional(m_status->text());
}

CommitSheet *TaskGitActions::commitSheet() const
{
    return static_cast<CommitSheet *>(m_commitSheet.data());
}

PushSheet *TaskGitActions::pushSheet() const
{
    return static_cast<PushSheet *>(m_pushSheet.data());
}

PullSheet *TaskGitActions::pullSheet() const
{
    return static_cast<PullSheet *>(m_pullSheet.data());
}

void TaskGitActions::follow()
{
    const bool busy = m_flow->busy();
    for (QPushButton *button : {m_commit, m_push, m_pull})
        button->setEnabled(!busy);
    const auto &status = m_flow->status();
    m_status->setText(shownText(status.value_or(QString())));
    m_status->setVisible(status.has_value());
    present<CommitSheet>(Kind::commit, m_flow->commitPreview());
    present<PushSheet>(Kind::push, m_flow->pushPreview());
    present<PullSheet>(Kind::pull, m_flow->pullPreview());
}

template <class Sheet, class Preview>
void TaskGitActions::present(Kind kind, const std::optional<Preview> &preview)
{
    // Each sheet shows exactly while its preview does; another preview is
    // another sheet.
    QPointer<GitSheet> &shown = sheetOf(kind);
    if (shown && (!preview || shown->fingerprint() != preview->fingerprint)) {
        GitSheet *sheet = shown;
        shown = nullptr;
        disconnect(sheet, nullptr, this, nullptr);
        sheet->putAway();
    }
    if (preview && !shown) {
        auto *sheet = new Sheet(m_model, *m_flow, *preview);
        shown = sheet;
        // Closing by any means, the overlay going with the window among
        // them, leaves no preview behind.
        connect(sheet, &PanelSheet::closed, this, [this, kind, sheet] { closed(kind, sheet); });
        connect(sheet, &QObject::destroyed, this, [this, kind, sheet] { closed(kind, sheet); });
        sheet->present(this);
        return;
    }
    if (shown)
        shown->follow();
}

QPointer<GitSheet> &TaskGitActions::sheetOf(Kind kind)
{
    switch (kind) {
    case Kind::commit:
        return m_commitSheet;
    case Kind::push:
        return m_pushSheet;
    case Kind::pull:
        break;
    }
    return m_pullSheet;
}

void TaskGitActions::closed(Kind kind, const GitSheet *sheet)
{
    // A sheet is told of twice, closed and then destroyed; by then a newer
    // sheet of its kind may show another preview, which stays.
    QPointer<GitSheet> &shown = sheetOf(kind);
    if (shown != sheet && !shown.isNull())
        return;
    shown = nullptr;
    switch (kind) {
    case Kind::commit:
        m_flow->closeCommit();
        break;
    case Kind::push:
        m_flow->closePush();
        break;
    case Kind::pull:
        m_flow->closePull();
        break;
    }
}

} // namespace quillmere::task

#include "moc_TaskGitActions.cpp"
