#include "ui/settings/SettingsView.h"

#include "model/WorkspaceModel.h"
#include "ui/settings/AgentControls.h"
#include "ui/settings/ConnectionSetup.h"
#include "ui/sheets/SheetChrome.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Palette.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

using quillmere::WorkspaceModel;
using quillmere::WorkspaceSheet;

namespace {

// A section's heading: its title over one muted line.
QWidget *section(const QString &title, const QString &detail, QWidget *parent)
{
    auto *block = new QWidget(parent);
    auto *stack = new QVBoxLayout(block);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(5);
    auto *heading = new RoleLabel(title, RoleLabel::Role::text, 16, block, QFont::DemiBold);
    heading->setAccessibleName(title);
    stack->addWidget(heading);
    stack->addWidget(new RoleLabel(detail, RoleLabel::Role::muted, 12, block));
    return block;
}

} // namespace

SettingsView::SettingsView(WorkspaceModel &model, QWidget *parent)
    : ScrollingSheet(model, QStringLiteral("Settings"), QMargins(24, 17, 24, 17), 24, parent)
{
    setObjectName(QStringLiteral("settingsView"));
    setFixedSize(690, 640);

    auto *agentRow = new QHBoxLayout;
    agentRow->addWidget(section(QStringLiteral("Task agent"),
                                QStringLiteral("Choose who picks up tasks you move to Sent to agent."), this),
                        0, Qt::AlignTop);
    agentRow->addStretch(1);
    m_guide = new QPushButton(QStringLiteral("Agent connection guide"), this);
    m_guide->setObjectName(QStringLiteral("connectionGuideButton"));
    m_guide->setAccessibleName(m_guide->text());
    // The guide takes the place of Settings.
    connect(m_guide, &QPushButton::clicked, this,
            [&model] { model.setSheet(WorkspaceSheet{.value = WorkspaceSheet::Plain::connectionIntroduction}); });
    agentRow->addWidget(m_guide, 0, Qt::AlignTop);
    addToPage(agentRow);
    m_agentControls = new AgentControls(model, false, {}, this);
    addToPage(m_agentControls);
    addToPage(new Divider(Qt::Horizontal, this));
    m_setup = new ConnectionSetup(model, true, {}, this);
    addToPage(m_setup);
    updateIcons();
}

void SettingsView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        updateIcons();
}

void SettingsView::updateIcons()
{
    m_guide->setIcon(
        QIcon(icons::symbolPixmap(QStringLiteral("book"), 12, paletteOf(this).text(), devicePixelRatioF())));
}
