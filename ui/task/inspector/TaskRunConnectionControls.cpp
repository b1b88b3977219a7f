#include "ui/task/inspector/TaskRunConnectionControls.h"

#include "model/WorkspaceModel.h"
#include "service/ops/Operations.h"
#include "ui/theme/ButtonSymbol.h"
#include "ui/theme/Glass.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Palette.h"
#include "ui/theme/RoleLabel.h"
#include "ui/theme/SecretClipboard.h"
#include "ui/theme/TextStyle.h"
#include "ui/theme/core/ShownText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace icons = quillmere::theme::icons;

namespace quillmere::task {

using namespace theme;

namespace {

constexpr int kPopoverWidth = 340;
constexpr int kInset = 16;
constexpr int kButtonHeight = 30;

GlassAction action(bool prominent, bool destructive = false)
{
    return GlassAction{.prominent = prominent,
                       .height = kButtonHeight,
                       .cornerRadius = std::nullopt,
                       .usesAccentOutline = false,
                       .destructive = destructive};
}

} // namespace

TaskAgentConnectionPopover::TaskAgentConnectionPopover(inspector::AgentAccess &access, QWidget *parent)
    : QFrame(parent, Qt::Popup), m_access(access),
      m_description(new RoleLabel(QString(), TextStyle::callout, RoleLabel::Role::muted, this)),
      m_copied(new QLabel(this)),
      m_caption(new RoleLabel(QStringLiteral("Replacing access revokes the previous configuration."),
                              TextStyle::caption, RoleLabel::Role::muted, this)),
      m_error(new RoleLabel(QString(), TextStyle::callout, RoleLabel::Role::danger, this)),
      m_primary(new QPushButton(this)), m_revoke(new QPushButton(QStringLiteral("Revoke"), this))
{
    setObjectName(QStringLiteral("taskAgentConnectionPopover"));
    setAccessibleName(QStringLiteral("Task agent connection"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_WindowPropagation);
    setFixedWidth(kPopoverWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kInset, kInset, kInset, kInset);
    column->setSpacing(10);
    auto *title = new QLabel(QStringLiteral("Task agent connection"), this);
    title->setFont(textFont(TextStyle::headline));
    column->addWidget(title);
    m_description->setObjectName(QStringLiteral("taskAgentConnectionDescription"));
    column->addWidget(m_description);
    m_copied->setObjectName(QStringLiteral("taskAgentConnectionCopied"));
    m_copied->setText(QStringLiteral("Configuration copied to clipboard."));
    m_copied->setAccessibleName(m_copied->text());
    column->addWidget(m_copied);
    column->addWidget(m_caption);
    m_error->setObjectName(QStringLiteral("taskAgentConnectionError"));
    column->addWidget(m_error);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->setContentsMargins(0, 2, 0, 0);
    m_primary->setObjectName(QStringLiteral("copyTaskAgentConnection"));
    setGlassAction(m_primary, action(true));
    m_revoke->setObjectName(QStringLiteral("revokeTaskAgentConnection"));
    m_revoke->setAccessibleName(QStringLiteral("Revoke"));
    setGlassAction(m_revoke, action(false, true));
    row->addWidget(m_primary);
    row->addWidget(m_revoke);
    row->addStretch(1);
    column->addLayout(row);

    connect(m_primary, &QPushButton::clicked, this, [this] { m_access.load(inspector::AgentAccess::Action::open); });
    connect(m_revoke, &QPushButton::clicked, this, [this] { m_access.load(inspector::AgentAccess::Action::revoke); });
    connect(&m_access, &inspector::AgentAccess::changed, this, &TaskAgentConnectionPopover::showAccess);
    showAccess();
}

QString TaskAgentConnectionPopover::descriptionText() const
{
    return m_description->text();
}

bool TaskAgentConnectionPopover::showsCopied() const
{
    return m_copied->isVisibleTo(this);
}

QString TaskAgentConnectionPopover::errorText() const
{
    return m_error->isVisibleTo(this) ? m_error->text() : QString();
}

void TaskAgentConnectionPopover::showAccess()
{
    const auto expiry = m_access.expiry();
    m_description->setText(m_access.description());
    m_description->setAccessibleName(m_description->text());
    m_copied->setVisible(expiry && m_access.copied());
    m_caption->setVisible(expiry.has_value());
    m_error->setText(shownText(m_access.error().value_or(QString())));
    m_error->setAccessibleName(m_error->text());
    m_error->setVisible(m_access.error().has_value());
    m_primary->setText(m_access.primaryTitle());
    m_primary->setAccessibleName(m_primary->text());
    m_revoke->setVisible(m_access.offersRevoke());
    m_primary->setEnabled(!m_access.busy());
    m_revoke->setEnabled(!m_access.busy());
    adjustSize();
}

void TaskAgentConnectionPopover::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.fillRect(rect(), paletteOf(this).panelShade());
    QFrame::paintEvent(event);
}

TaskRunConnectionControls::TaskRunConnectionControls(WorkspaceModel &model, const WorkItem &task, QWidget *parent,
                                                     Copy copy)
    : QPushButton(QStringLiteral("Task agent connection"), parent)
{
    setObjectName(QStringLiteral("taskAgentConnection"));
    setAccessibleName(text());
    setGlassAction(this, action(false));
    // Tinted by the theme the button is drawn in (see the plan section).
    theme::setButtonSymbol(this, QStringLiteral("link"));
    const std::string taskId = task.id;
    m_access = new inspector::AgentAccess(
        [&model, taskId](inspector::AgentAccess::Action act) -> QCoro::Task<ConnectionState> {
            auto request = quillmere::ops::taskConnection(act, taskId);
            co_return co_await model.send(std::move(request));
        },
        copy ? std::move(copy) : Copy(theme::copySecret), QString::fromStdString(task.taskKey.value_or(task.id)), this);
    connect(this, &QPushButton::clicked, this, &TaskRunConnectionControls::open);
}

void TaskRunConnectionControls::open()
{
    if (m_popover)
        m_popover->close();
    m_popover = new TaskAgentConnectionPopover(*m_access, this);
    m_popover->adjustSize();
    m_popover->move(mapToGlobal(QPoint(0, height())));
    m_popover->show();
    m_popover->primary()->setFocus();
    // Each opening asks again; the copied line of an earlier grant goes.
    m_access->load(inspector::AgentAccess::Action::status);
}

} // namespace quillmere::task

#include "moc_TaskRunConnectionControls.cpp"
