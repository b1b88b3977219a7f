#include "ui/settings/ClaudeCodeSetupPage.h"

#include "ui/settings/logic/ConnectionSetupState.h"
#include "ui/theme/RoleLabel.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere::settings {

using namespace quillmere::settings::setup;

ClaudeCodeSetupPage::ClaudeCodeSetupPage(ConnectionSetupState &state) : ClientSetupPage(state)
{
    column()->addWidget(step("1. Save the connection in your Claude working folder."));
    column()->addWidget(step("2. Run claude in that folder from a terminal. Approve the project\u2019s Quillmere "
                             "connection when prompted."));
    QPushButton *save = button(QStringLiteral("Save project connection\u2026"), this);
    save->setObjectName(QStringLiteral("saveProjectConnection"));
    QPushButton *open = openButton(Agent::claude, QStringLiteral("Open Claude"), settings::kClaudeApplication);
    addButtonRow({save, open});
    connect(save, &QPushButton::clicked, &m_state, &ConnectionSetupState::saveProject);
}

} // namespace quillmere::settings

#include "moc_ClaudeCodeSetupPage.cpp"
