#include "ui/settings/ClaudeSetupPage.h"

#include "ui/settings/logic/ConnectionSetupState.h"
#include "ui/theme/RoleLabel.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere::settings {

ClaudeSetupPage::ClaudeSetupPage(ConnectionSetupState &state) : ClientSetupPage(state)
{
    column()->addWidget(step("1. Save the Quillmere extension."));
    // The file is for Claude's desktop app, which Linux has only from a
    // community package: without it, the honest road is claude in a terminal.
    column()->addWidget(step(
        m_state.canOpenApp(settings::kClaudeApplication)
            ? "2. Open Claude Settings \u2192 Extensions and install the local .mcpb file."
            : "2. Claude\u2019s desktop app installs this file from its Settings \u2192 Extensions, and it is not on "
              "this computer. To use Quillmere from claude in a terminal, choose Claude above."));
    QPushButton *save = brandButton(Agent::claude, QStringLiteral("Save Claude extension\u2026"));
    save->setObjectName(QStringLiteral("saveClaudeExtension"));
    QPushButton *open = openButton(Agent::claude, QStringLiteral("Open Claude"), settings::kClaudeApplication);
    addButtonRow({save, open});
    connect(save, &QPushButton::clicked, &m_state, &ConnectionSetupState::saveExtension);
}

} // namespace quillmere::settings

#include "moc_ClaudeSetupPage.cpp"
