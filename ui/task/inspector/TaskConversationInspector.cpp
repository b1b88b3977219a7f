#include "ui/task/inspector/TaskConversationInspector.h"

#include "model/Operations.h"
#include "model/WorkspaceModel.h"
#include "platform/apps/FileRevealer.h"
#include "ui/task/details/DesktopTaskFiles.h"
#include "ui/task/details/PanelSheet.h"
#include "ui/task/details/TaskDetails.h"
#include "ui/task/details/TaskEditFields.h"
#include "ui/task/details/TitleField.h"
#include "ui/task/details/logic/TaskEditor.h"
#include "ui/task/inspector/TaskRunConnectionControls.h"
#include "ui/task/inspector/logic/InspectorRules.h"
#include "ui/task/inspector/logic/RecoveryFlow.h"
#include "ui/theme/Divider.h"
#include "ui/theme/Glass.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Palette.h"
#include "ui/theme/RoleLabel.h"
#include "ui/theme/ThemedScrollView.h"

#include "ui/sheets/SheetOverlay.h"
#include "ui/theme/core/ShownText.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

using quillmere::sheets::SheetOverlay;
using quillmere::theme::Divider;
using quillmere::theme::GlassAction;
using quillmere::theme::Palette;
using quillmere::theme::RoleLabel;
using quillmere::theme::ThemedScrollView;
namespace icons = quillmere::theme::icons;
using quillmere::theme::paletteOf;
using quillmere::theme::setGlassAction;
using quillmere::theme::shownText;
using quillmere::theme::shownToolTip;
using quillmere::theme::uiFont;

namespace quillmere::task {

using quillmere::AgentRun;
using quillmere::WorkItem;
using quillmere::WorkspaceModel;
namespace inspector = inspector;

namespace {

constexpr int kPadding = 18;
constexpr int kSpacing = 17;
constexpr QSize kDetailsPopover{346, 620};

QLabel *heading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(uiFont(13, QFont::DemiBold));
    return label;
}

QWidget *detailRow(const inspector::DetailRow &row, QWidget *parent)
{
    auto *line = new QWidget(parent);
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new RoleLabel(row.label, RoleLabel::Role::muted, 13, line), 0, Qt::AlignTop);
    layout->addStretch(1);
    auto *value = new RoleLabel(shownText(row.value), RoleLabel::Role::text, 13, line);
    value->setAlignment(Qt::AlignRight | Qt::AlignTop);
    value->setToolTip(shownToolTip(row.toolTip));
    layout->addWidget(value, 0, Qt::AlignTop);
    line->setAccessibleName(row.label + QStringLiteral(": ") + row.value);
    return line;
}

QWidget *planLine(const inspector::PlanLine &line, QWidget *parent)
{
    using Kind = inspector::PlanLine::Kind;
    const Palette palette = paletteOf(parent);
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    const char *symbol = line.kind == Kind::done     ? "checkmark"
                         : line.kind == Kind::open   ? "circle"
                         : line.kind == Kind::bullet ? "circle.fill"
                                                     : nullptr;
    const bool muted = line.kind == Kind::done;
    if (symbol) {
        auto *mark = new QLabel(row);
        mark->setPixmap(icons::symbolPixmap(QString::fromLatin1(symbol), 10, muted ? palette.muted() : palette.text(),
                                            row->devicePixelRatioF()));
        layout->addWidget(mark, 0, Qt::AlignTop);
    }
    auto *text = new RoleLabel(shownText(line.text), muted ? RoleLabel::Role::muted : RoleLabel::Role::text, 13, row,
                               line.kind == Kind::heading ? QFont::DemiBold : QFont::Normal);
    text->setObjectName(QStringLiteral("planLine"));
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(text, 1);
    return row;
}

bool isUsageRow(const inspector::DetailRow &row)
{
    static const QStringList kUsage{QStringLiteral("Input tokens"), QStringLiteral("Output tokens"),
                                    QStringLiteral("Context tokens used"), QStringLiteral("Context token limit"),
                                    QStringLiteral("Cost estimate")};
    return kUsage.contains(row.label);
}

void clear(QVBoxLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

} // namespace

TaskConversationInspector::TaskConversationInspector(WorkspaceModel &model, WorkItem task, QWidget *parent,
                                                     std::shared_ptr<quillmere::platform::FileRevealer> revealer)
    : QWidget(parent), m_model(model), m_task(std::move(task)), m_revealer(std::move(revealer))
{
    setObjectName(QStringLiteral("taskConversationInspector"));
    setAccessibleName(QStringLiteral("Task inspector"));
    if (!m_revealer)
        m_revealer = std::make_shared<quillmere::platform::FileManagerRevealer>();
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new ThemedScrollView(Qt::Vertical, this);
    // It takes focus to scroll by keyboard: the screen reader names it.
    scroll->setAccessibleName(QStringLiteral("Task inspector"));
    scroll->setWidgetResizable(true);
    scroll->setTrack(paletteOf(parent).panelShade());
    outer->addWidget(scroll);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(kSpacing);

    // Plan.
    m_planBlock = new QWidget(content);
    auto *plan = new QVBoxLayout(m_planBlock);
    plan->setContentsMargins(0, 0, 0, 0);
    plan->setSpacing(10);
    auto *planHeader = new QHBoxLayout;
    planHeader->addWidget(heading(QStringLiteral("Plan"), m_planBlock));
    planHeader->addStretch(1);
    m_planButton = new QPushButton(m_planBlock);
    m_planButton->setObjectName(QStringLiteral("taskInspectorPlan"));
    m_planButton->setIcon(QIcon(icons::symbolPixmap(QStringLiteral("doc.text"), 12, paletteOf(parent).text(),
                                                    devicePixelRatioF())));
    connect(m_planButton, &QPushButton::clicked, this, &TaskConversationInspector::openPlan);
    planHeader->addWidget(m_planButton);
    plan->addLayout(planHeader);
    m_planLines = new QVBoxLayout;
    m_planLines->setSpacing(10);
    plan->addLayout(m_planLines);
    column->addWidget(m_planBlock);

    // Definition of done.
    column->addWidget(new Divider(Qt::Horizontal, content));
    auto *criteria = new QVBoxLayout;
    criteria->setSpacing(8);
    criteria->addWidget(heading(QStringLiteral("Definition of done"), content));
    m_criteriaSlot = new QVBoxLayout;
    criteria->addLayout(m_criteriaSlot);
    column->addLayout(criteria);

    // Run.
    column->addWidget(new Divider(Qt::Horizontal, content));
    auto *run = new QVBoxLayout;
    run->setSpacing(9);
    run->addWidget(heading(QStringLiteral("Run"), content));
    m_runRows = new QVBoxLayout;
    m_runRows->setSpacing(9);
    run->addLayout(m_runRows);
    m_recoveryMessage = new RoleLabel(QString(), RoleLabel::Role::muted, 11, content);
    m_recoveryMessage->setObjectName(QStringLiteral("taskRecoveryMessage"));
    m_recoveryMessage->hide();
    run->addWidget(m_recoveryMessage);
    m_accessSlot = new QVBoxLayout;
    run->addLayout(m_accessSlot);
    column->addLayout(run);

    // Files and details.
    column->addWidget(new Divider(Qt::Horizontal, content));
    m_files = new DesktopTaskFiles(m_model, m_task.id, false, content);
    column->addWidget(m_files);
    m_detailsButton = new QPushButton(QStringLiteral("Task details"), content);
    m_detailsButton->setObjectName(QStringLiteral("taskInspectorDetails"));
    m_detailsButton->setAccessibleName(m_detailsButton->text());
    m_detailsButton->setIcon(QIcon(icons::symbolPixmap(QStringLiteral("slider.horizontal.3"), 12,
                                                       paletteOf(parent).text(), devicePixelRatioF())));
    connect(m_detailsButton, &QPushButton::clicked, this, &TaskConversationInspector::openDetails);
    column->addWidget(m_detailsButton, 0, Qt::AlignLeft);
    column->addStretch(1);
    scroll->setWidget(content);

    m_recovery = new inspector::RecoveryFlow(
        [this]() -> QCoro::Task<quillmere::RecoveryPreview> {
            auto request = quillmere::ops::taskRecoveryPreview(m_task.id, m_task.revision);
            co_return co_await m_model.send(std::move(request));
        },
        [this](std::string fingerprint, std::string requestID) -> QCoro::Task<void> {
            auto request = quillmere::ops::taskRecoveryConfirm(m_task.id, m_task.revision, fingerprint, requestID);
            co_await m_model.send(std::move(request));
        },
        {}, this);
    connect(m_recovery, &inspector::RecoveryFlow::changed, this, &TaskConversationInspector::followRecovery);

    connect(&m_model.store(), &quillmere::WorkspaceStore::workspaceChanged, this, &TaskConversationInspector::follow);
    rebuild();
}

TaskConversationInspector::~TaskConversationInspector()
{
    // The popover lives in the window, not in the inspector.
    closeDetails();
}

std::optional<AgentRun> TaskConversationInspector::run() const
{
    const auto &workspace = m_model.store().workspace();
    if (!workspace)
        return std::nullopt;
    // Newest first: the first run of the task is its latest.
    for (const AgentRun &r : workspace->agentRuns)
        if (r.taskId == m_task.id)
            return r;
    return std::nullopt;
}

void TaskConversationInspector::follow()
{
    const auto &workspace = m_model.store().workspace();
    if (!workspace)
        return;
    for (const WorkItem &t : workspace->tasks)
        if (t.id == m_task.id) {
            m_task = t;
            break;
        }
    if (m_detailsPanel)
        m_detailsPanel->setItem(m_task);
    if (m_git)
        m_git->setTask(m_task);
    rebuild();
}

void TaskConversationInspector::rebuild()
{
    // Snapshots arrive often while agents work: rows are built again only
    // when what they show changed, so the focus stays where it was.
    const auto current = run();
    const bool connectionReady = m_model.store().workspace() && m_model.store().workspace()->agentConnectionReady.value_or(false);
    if (m_shown && m_shown->task == m_task && m_shown->run == current && m_shown->ready == connectionReady)
        return;
    m_shown = Shown{.task = m_task, .run = current, .ready = connectionReady};

    const auto lines = inspector::planLines(m_task.planMarkdown.value_or(""));
    m_planButton->setText(inspector::planButtonTitle(m_task.planMarkdown));
    m_planButton->setAccessibleName(m_planButton->text());
    clear(m_planLines);
    for (const auto &line : lines)
        m_planLines->addWidget(planLine(line, m_planBlock));
    if (!m_task.planMarkdown || m_task.planMarkdown->empty())
        m_planLines->addWidget(
            new RoleLabel(QStringLiteral("Add a plan when this task needs one."), RoleLabel::Role::muted, 13,
                          m_planBlock));

    const bool noCriteria = m_task.definitionOfDone.empty();
    clear(m_criteriaSlot);
    m_criteria = new RoleLabel(noCriteria ? QStringLiteral("No criteria added.")
                                          : shownText(m_task.definitionOfDone),
                               noCriteria ? RoleLabel::Role::muted : RoleLabel::Role::text, 13,
                               m_planBlock->parentWidget());
    m_criteria->setObjectName(QStringLiteral("taskInspectorCriteria"));
    m_criteria->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_criteriaSlot->addWidget(m_criteria);

    QWidget *runParent = m_planBlock->parentWidget();
    const bool offersWorkspace = current && inspector::offersWorkspaceActions(*current);
    // The git actions keep their state for as long as they show: they step
    // out of the rows that are made again.
    if (m_git && offersWorkspace)
        m_runRows->removeWidget(m_git);
    else
        delete m_git.data();
    clear(m_runRows);
    m_runRows->addWidget(detailRow({QStringLiteral("State"),
                                    current ? QString::fromStdString(current->statusLabel()) : QStringLiteral("Ready"),
                                    {}},
                                   runParent));
    if (current) {
        const auto caption = inspector::usageCaption(*current);
        bool captioned = false;
        for (const auto &row : inspector::runRows(*current)) {
            if (caption && !captioned && isUsageRow(row)) {
                m_runRows->addWidget(new RoleLabel(*caption, RoleLabel::Role::text, 12, runParent, QFont::DemiBold));
                captioned = true;
            }
            m_runRows->addWidget(detailRow(row, runParent));
        }
        if (caption && !captioned)
            m_runRows->addWidget(new RoleLabel(*caption, RoleLabel::Role::text, 12, runParent, QFont::DemiBold));
        if (offersWorkspace) {
            auto *recover = new QPushButton(QStringLiteral("Recover task files"), runParent);
            recover->setObjectName(QStringLiteral("taskRecoverFiles"));
            recover->setAccessibleName(recover->text());
            recover->setEnabled(!m_recovery->recovering());
            connect(recover, &QPushButton::clicked, m_recovery, &inspector::RecoveryFlow::review);
            m_runRows->addWidget(recover, 0, Qt::AlignLeft);
            if (!m_git)
                m_git = new quillmere::task::TaskGitActions(m_model, m_task, runParent);
            m_runRows->addWidget(m_git);
            auto *reveal = new QPushButton(QStringLiteral("Show workspace in Files"), runParent);
            reveal->setObjectName(QStringLiteral("taskShowWorkspace"));
            reveal->setAccessibleName(reveal->text());
            const QString folder = QString::fromStdString(current->taskWorkspace->worktree);
            connect(reveal, &QPushButton::clicked, this, [this, folder] { m_revealer->reveal(folder); });
            m_runRows->addWidget(reveal, 0, Qt::AlignLeft);
            // Controls made after the others go where they show in the
            // Tab order, not at its end.
            QWidget::setTabOrder(m_planButton, recover);
            QWidget::setTabOrder(recover, m_git->commitButton());
            QWidget::setTabOrder(m_git->commitButton(), m_git->pushButton());
            QWidget::setTabOrder(m_git->pushButton(), m_git->pullButton());
            QWidget::setTabOrder(m_git->pullButton(), reveal);
        }
    }

    // The agent access keeps its state while the same task stays on the board.
    const bool ready = connectionReady && !m_task.deleted && !m_task.archivedAt;
    if (ready && !m_access) {
        m_access = new TaskRunConnectionControls(m_model, m_task, runParent);
        m_accessSlot->addWidget(m_access, 0, Qt::AlignLeft);
        auto *reveal = findChild<QPushButton *>(QStringLiteral("taskShowWorkspace"));
        QWidget::setTabOrder(reveal ? static_cast<QWidget *>(reveal) : m_planButton, m_access);
    } else if (!ready && m_access) {
        delete m_access.data();
    }
}

QStringList TaskConversationInspector::planTexts() const
{
    QStringList texts;
    for (auto *label : m_planBlock->findChildren<RoleLabel *>())
        texts << label->text();
    return texts;
}

QString TaskConversationInspector::criteriaText() const
{
    return m_criteria->text();
}

QStringList TaskConversationInspector::runTexts() const
{
    QStringList texts;
    for (int i = 0; i < m_runRows->count(); ++i)
        if (QWidget *w = m_runRows->itemAt(i)->widget()) {
            if (auto *label = qobject_cast<QLabel *>(w))
                texts << label->text();
            else if (auto *button = qobject_cast<QPushButton *>(w))
                texts << button->text();
            else
                texts << w->accessibleName();
        }
    return texts;
}

void TaskConversationInspector::openPlan()
{
    presentPlanSheet(m_model, m_task,
                     m_task.title + "\n" + m_task.notes + "\nDefinition of done: " + m_task.definitionOfDone, this,
                     QStringLiteral("inspectorPlanSheet"));
}

void TaskConversationInspector::openDetails()
{
    if (m_detailsPopover) {
        m_detailsPopover->raise();
        m_detailsPanel->fields()->titleField()->setFocus(Qt::PopupFocusReason);
        return;
    }
    // The full details are an editor with sheets of their own (plan, files,
    // trash): the popover is a panel inside the window rather than a popup
    // window, so those sheets cover the window and a click in them does not
    // tear the editor away mid-edit.
    QWidget *frame = window();
    auto *popover = new QFrame(frame);
    popover->setObjectName(QStringLiteral("taskInspectorDetailsPopover"));
    popover->setAccessibleName(QStringLiteral("Task details"));
    popover->setFrameShape(QFrame::StyledPanel);
    popover->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(popover);
    layout->setContentsMargins(1, 1, 1, 1);
    m_detailsPanel = new TaskDetails(m_model, m_task, popover);
    layout->addWidget(m_detailsPanel);
    m_detailsPopover = popover;

    // Beside the button on its leading side, kept inside the window.
    constexpr int kMargin = 8;
    const QRect button(m_detailsButton->mapTo(frame, QPoint(0, 0)), m_detailsButton->size());
    const int height = std::min(kDetailsPopover.height(), frame->height() - 2 * kMargin);
    int x = button.left() - kDetailsPopover.width() - kMargin;
    if (x < kMargin)
        x = std::min(button.right() + kMargin, frame->width() - kDetailsPopover.width() - kMargin);
    const int y = std::clamp(button.center().y() - height / 2, kMargin, std::max(kMargin, frame->height() - height - kMargin));
    popover->setGeometry(std::max(0, x), y, kDetailsPopover.width(), height);
    popover->show();
    popover->raise();
    qApp->installEventFilter(this);
    m_detailsPanel->fields()->titleField()->setFocus(Qt::PopupFocusReason);
}

TaskDetails *TaskConversationInspector::detailsPanel() const
{
    return m_detailsPanel;
}

bool TaskConversationInspector::closeDetails()
{
    if (!m_detailsPopover)
        return false;
    qApp->removeEventFilter(this);
    // The panel may be in its own click handler (its close button): its
    // edits go out now and the widgets once that handler has returned.
    if (m_detailsPanel)
        m_detailsPanel->editor().leave();
    QWidget *popover = m_detailsPopover;
    m_detailsPopover = nullptr;
    m_detailsPanel = nullptr;
    popover->hide();
    popover->deleteLater();
    if (isVisible())
        m_detailsButton->setFocus(Qt::OtherFocusReason);
    return true;
}

void TaskConversationInspector::hideEvent(QHideEvent *event)
{
    // Another tab of the work pane, or the pane closed: the popover goes
    // with the inspector it came from. A minimised window keeps it.
    if (!event->spontaneous())
        closeDetails();
    QWidget::hideEvent(event);
}

bool TaskConversationInspector::eventFilter(QObject *watched, QEvent *event)
{
    // A press elsewhere in the window puts the popover away, as a popover
    // goes; presses in a sheet (one the details opened) do not.
    if (event->type() == QEvent::MouseButtonPress && m_detailsPopover && watched->isWidgetType()) {
        auto *target = static_cast<QWidget *>(watched);
        const bool inside = m_detailsPopover == target || m_detailsPopover->isAncestorOf(target);
        bool inSheet = false;
        for (QWidget *w = target; w && !inSheet; w = w->parentWidget())
            inSheet = qobject_cast<SheetOverlay *>(w) != nullptr;
        if (!inside && !inSheet && target->window() == m_detailsPopover->window() && target != m_detailsButton)
            closeDetails();
    }
    return QWidget::eventFilter(watched, event);
}

void TaskConversationInspector::followRecovery()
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

void TaskConversationInspector::fillRecoverySheet()
{
    QVBoxLayout *column = m_recoverySheet->content();
    clear(column);
    auto *title = new QLabel(QStringLiteral("Recover task files"), m_recoverySheet);
    title->setFont(uiFont(17, QFont::DemiBold));
    column->addWidget(title);
    column->addWidget(new RoleLabel(QStringLiteral("Restore the starting checkpoint for this task’s workspace. A safety "
                                                   "copy is saved first. The agent conversation stays at its current "
                                                   "point."),
                                    RoleLabel::Role::muted, 13, m_recoverySheet));
    for (const auto &[action, path] : m_recovery->rows()) {
        auto *row = detailRow({action, path, {}}, m_recoverySheet);
        row->setObjectName(QStringLiteral("taskRecoveryChange"));
        column->addWidget(row);
    }
    if (const auto empty = m_recovery->emptyText())
        column->addWidget(new RoleLabel(*empty, RoleLabel::Role::muted, 13, m_recoverySheet));
    if (m_recovery->failed() && m_recovery->message()) {
        auto *error = new RoleLabel(shownText(*m_recovery->message()), RoleLabel::Role::danger, 12, m_recoverySheet);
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
