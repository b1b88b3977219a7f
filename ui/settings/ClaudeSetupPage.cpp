#include "ui/settings/ClaudeSetupPage.h"

#include "ui/settings/logic/ConnectionSetupState.h"
#include "ui/theme/RoleLabel.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere::settings {

using namespace quillmere;
using settings::ConnectionSetupState;

ClaudeSetupPage::ClaudeSetupPage(ConnectionSetupState &state) : ClientSetupPage(state)
{
    column()->addWidget(step("1. Save the Quillmere extension."));
    column()->addWidget(step("2. Open Claude Settings \u2192 Extensions and install the local .mcpb file."));
    QPushButton *save = brandButton(Agent::claude, QStringLiteral("Save Claude extension\u2026"));
    save->setObjectName(QStringLiteral("saveClaudeExtension"));
    QPushButton *open = openButton(Agent::claude, QStringLiteral("Open Claude"), settings::kClaudeApplication);
    addButtonRow({save, open});
    connect(save, &QPushButton::clicked, &m_state, &ConnectionSetupState::saveExtension);
}

} // namespace quillmere::settings

#include "moc_ClaudeSetupPage.cpp"
