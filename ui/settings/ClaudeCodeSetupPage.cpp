#include "ui/settings/ClaudeCodeSetupPage.h"

#include "ui/settings/logic/ConnectionSetupState.h"
#include "ui/theme/RoleLabel.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere::settings {

using namespace quillmere;
using namespace quillmere::settings::setup;
using settings::ConnectionSetupState;

ClaudeCodeSetupPage::ClaudeCodeSetupPage(ConnectionSetupState &state) : ClientSetupPage(state)
{
    column()->addWidget(step("1. Save the connection in your Claude working folder."));
    column()->addWidget(step("2. Open Claude, select Code, and open that folder. Approve the project\u2019s Quillmere "
                             "connection when prompted."));
    QPushButton *save = button(QStringLiteral("Save project connection\u2026"), this);
    save->setObjectName(QStringLiteral("saveProjectConnection"));
    QPushButton *open = brandButton(Agent::claude, QStringLiteral("Open Claude"));
    addButtonRow({save, open});
    connect(save, &QPushButton::clicked, &m_state, &ConnectionSetupState::saveProject);
    connect(open, &QPushButton::clicked, this, [this] { openApp(settings::kClaudeApplication); });
}

} // namespace quillmere::settings

#include "moc_ClaudeCodeSetupPage.cpp"
