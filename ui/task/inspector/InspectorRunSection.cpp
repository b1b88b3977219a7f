#include "ui/task/inspector/InspectorRunSection.h"

#include "model/WorkspaceModel.h"
#include "platform/apps/FileRevealer.h"
#include "service/ops/Operations.h"
#include "ui/task/details/PanelSheet.h"
#include "ui/task/git/TaskGitActions.h"
#include "ui/task/inspector/InspectorParts.h"
#include "ui/task/inspector/TaskRunConnectionControls.h"
#include "ui/task/inspector/logic/InspectorRules.h"
#include "ui/task/inspector/logic/RecoveryFlow.h"
#include "ui/theme/Glass.h"
#include "ui/theme/Palette.h"
#include "ui/theme/RoleLabel.h"
#include "ui/theme/core/ShownText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere::task {

using namespace theme;

namespace {

bool isUsageRow(const inspector::DetailRow &row)
{
    static const QStringList kUsage{QStringLiteral("Input tokens"), QStringLiteral("Output tokens"),
                                    QStringLiteral("Context tokens used"), QStringLiteral("Context token limit"),
                                    QStringLiteral("Cost estimate")};
    return kUsage.contains(row.label);
}

} // namespace

InspectorRunSection::InspectorRunSection(WorkspaceModel &model, WorkItem task, platform::FileRevealer *revealer,
                                         QWidget *before, QWidget *parent)
    : QWidget(parent), m_model(model), m_task(std::move(task)), m_revealer(revealer), m_before(before),
      m_rows(new QVBoxLayout),
      m_recoveryMessage(new RoleLabel(QString(), TextStyle::caption, RoleLabel::Role::muted, this)),
      m_accessSlot(new QVBoxLayout)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(9);
    column->addWidget(inspectorHeading(QStringLiteral("Run"), this));
    m_rows->setSpacing(9);
    column->addLayout(m_rows);
    m_recoveryMessage->setObjectName(QStringLiteral("taskRecoveryMessage"));
    m_recoveryMessage->hide();
    column->addWidget(m_recoveryMessage);
    column->addLayout(m_accessSlot);

    m_recovery = new inspector::RecoveryFlow(
        [this]() -> QCoro::Task<RecoveryPreview> {
            auto request = ops::taskRecoveryPreview(m_task.id, m_task.revision);
            co_return co_await m_model.send(std::move(request));
        },
        [this](std::string fingerprint, std::string requestID) -> QCoro::Task<void> {
            auto request = ops::taskRecoveryConfirm(m_task.id, m_task.revision, fingerprint, requestID);
            co_await m_model.send(std::move(request));
        },
        {}, this);
    connect(m_recovery, &inspector::RecoveryFlow::changed, this, &InspectorRunSection::followRecovery);
}

void InspectorRunSection::setTask(const WorkItem &task)
{
    m_task = task;
    if (m_git)
        m_git->setTask(m_task);
}

void InspectorRunSection::show(const std::optional<AgentRun> &run, bool connectionReady)
{
    const bool offersWorkspace = run && inspector::offersWorkspaceActions(*run);
    // The git actions keep their state for as long as they show: they step
    // out of the rows that are made again.
    if (m_git && offersWorkspace)
        m_rows->removeWidget(m_git);
    else
        delete m_git.data();
    clearRows(m_rows);
    m_rows->addWidget(inspectorDetailRow(
        {QStringLiteral("State"), run ? QString::fromStdString(run->statusLabel()) : QStringLiteral("Ready"), {}},
        this));
    if (run) {
        const auto caption = inspector::usageCaption(*run);
        bool captioned = false;
        for (const auto &row : inspector::runRows(*run)) {
            if (caption && !captioned && isUsageRow(row)) {
                m_rows->addWidget(
                    new RoleLabel(*caption, TextStyle::callout, RoleLabel::Role::text, this, QFont::DemiBold));
                captioned = true;
            }
            m_rows->addWidget(inspectorDetailRow(row, this));
        }
        if (caption && !captioned)
            m_rows->addWidget(
                new RoleLabel(*caption, TextStyle::callout, RoleLabel::Role::text, this, QFont::DemiBold));
        if (offersWorkspace)
            addWorkspaceActions(*run);
    }
    // The agent access keeps its state while the same task stays on the board.
    followAccess(connectionReady && !m_task.deleted && !m_task.archivedAt);
}

void InspectorRunSection::addWorkspaceActions(const AgentRun &run)
{
    auto *recover = new QPushButton(QStringLiteral("Recover task files"), this);
    recover->setObjectName(QStringLiteral("taskRecoverFiles"));
    recover->setAccessibleName(recover->text());
    recover->setEnabled(!m_recovery->recovering());
    connect(recover, &QPushButton::clicked, m_recovery, &inspector::RecoveryFlow::review);
    m_rows->addWidget(recover, 0, Qt::AlignLeft);
    if (!m_git)
        m_git = new TaskGitActions(m_model, m_task, this);
    m_rows->addWidget(m_git);
    auto *reveal = new QPushButton(QStringLiteral("Show workspace in Files"), this);
    reveal->setObjectName(QStringLiteral("taskShowWorkspace"));
    reveal->setAccessibleName(reveal->text());
    const QString folder = QString::fromStdString(run.taskWorkspace->worktree);
    connect(reveal, &QPushButton::clicked, this, [this, folder] {
        if (m_revealer)
            m_revealer->reveal(folder);
    });
    m_rows->addWidget(reveal, 0, Qt::AlignLeft);
    // Controls made after the others go where they show in the Tab order,
    // not at its end.
    QWidget::setTabOrder(m_before, recover);
    QWidget::setTabOrder(recover, m_git->commitButton());
    QWidget::setTabOrder(m_git->commitButton(), m_git->pushButton());
    QWidget::setTabOrder(m_git->pushButton(), m_git->pullButton());
    QWidget::setTabOrder(m_git->pullButton(), reveal);
}

void InspectorRunSection::followAccess(bool ready)
{
    if (ready && !m_access) {
        m_access = new TaskRunConnectionControls(m_model, m_task, this);
        m_accessSlot->addWidget(m_access, 0, Qt::AlignLeft);
        auto *reveal = findChild<QPushButton *>(QStringLiteral("taskShowWorkspace"));
        QWidget::setTabOrder(reveal ? static_cast<QWidget *>(reveal) : m_before, m_access);
    } else if (!ready && m_access) {
        delete m_access.data();
    }
}

QStringList InspectorRunSection::texts() const
{
    QStringList texts;
    for (int i = 0; i < m_rows->count(); ++i)
        if (QWidget *w = m_rows->itemAt(i)->widget()) {
            if (auto *label = qobject_cast<QLabel *>(w))
                texts << label->text();
            else if (auto *button = qobject_cast<QPushButton *>(w))
                texts << button->text();
            else
                texts << w->accessibleName();
        }
    return texts;
}

void InspectorRunSection::followRecovery()
{
    const auto &message = m_recovery->message();
    m_recoveryMessage->setText(shownText(message.value_or(QString())));
    m_recoveryMessage->setVisible(message.has_value());
    if (auto *recover = findChild<QPushButton *>(QStringLiteral("taskRecoverFiles")))
        recover->setEnabled(!m_recovery->recovering());
    if (!m_recovery->preview()) {
        if (m_recoverySheet) {
            PanelSheet *sheet = m_recoverySheet;
            m_recoverySheet = nullptr;
            sheet->putAway();
        }
        return;
    }
    const bool presenting = !m_recoverySheet;
    if (presenting) {
        m_recoverySheet = new PanelSheet(m_model, 510, 22, 13);
        m_recoverySheet->setObjectName(QStringLiteral("taskRecoverySheet"));
        // Cancel, Escape or any other closing clears the preview.
        connect(m_recoverySheet, &PanelSheet::closed, this, [this] {
            if (m_recoverySheet) {
                m_recoverySheet = nullptr;
                m_recovery->close();
            }
        });
    }
    // Filled first, so the sheet opens at the size of what it shows.
    fillRecoverySheet();
    if (presenting)
        m_recoverySheet->present(this);
}

void InspectorRunSection::fillRecoverySheet()
{
    QVBoxLayout *column = m_recoverySheet->content();
    clearRows(column);
    column->addWidget(new sheets::SheetTitle(QStringLiteral("Recover task files"),
                                             {.style = theme::TextStyle::title2, .caption = {}, .close = nullptr},
                                             m_recoverySheet));
    column->addWidget(new RoleLabel(QStringLiteral("Restore the starting checkpoint for this task’s workspace. A safety "
                                                   "copy is saved first. The agent conversation stays at its current "
                                                   "point."),
                                    theme::TextStyle::body, RoleLabel::Role::muted, m_recoverySheet));
    for (const auto &[action, path] : m_recovery->rows()) {
        auto *row = inspectorDetailRow({action, path, {}}, m_recoverySheet);
        row->setObjectName(QStringLiteral("taskRecoveryChange"));
        column->addWidget(row);
    }
    if (const auto empty = m_recovery->emptyText())
        column->addWidget(new RoleLabel(*empty, theme::TextStyle::body, RoleLabel::Role::muted, m_recoverySheet));
    if (m_recovery->failed() && m_recovery->message()) {
        auto *error = new RoleLabel(shownText(*m_recovery->message()), theme::TextStyle::callout,
                                    RoleLabel::Role::danger, m_recoverySheet);
        error->setObjectName(QStringLiteral("taskRecoveryError"));
        column->addWidget(error);
    }
    auto *buttons = new QWidget(m_recoverySheet);
    auto *row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), buttons);
    cancel->setObjectName(QStringLiteral("taskCancelRecovery"));
    cancel->setEnabled(!m_recovery->recovering());
    connect(cancel, &QPushButton::clicked, m_recoverySheet, &PanelSheet::putAway);
    auto *confirm = new QPushButton(m_recovery->confirmTitle(), buttons);
    confirm->setObjectName(QStringLiteral("taskConfirmRecoverFiles"));
    confirm->setAccessibleName(confirm->text());
    setGlassAction(confirm, GlassAction{.prominent = false,
                                        .height = 30,
                                        .cornerRadius = std::nullopt,
                                        .usesAccentOutline = false,
                                        .destructive = true});
    confirm->setEnabled(m_recovery->canConfirm());
    connect(confirm, &QPushButton::clicked, m_recovery, &inspector::RecoveryFlow::confirm);
    row->addWidget(cancel);
    row->addWidget(confirm);
    column->addWidget(buttons);
}

} // namespace quillmere::task

#include "moc_InspectorRunSection.cpp"
