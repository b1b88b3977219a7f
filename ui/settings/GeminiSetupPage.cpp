#include "ui/settings/GeminiSetupPage.h"

#include "ui/settings/logic/ConnectionSetupState.h"
#include "ui/sheets/SheetChrome.h"
#include "ui/theme/RoleLabel.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere::settings {

using namespace quillmere::settings::setup;

GeminiSetupPage::GeminiSetupPage(ConnectionSetupState &state) : ClientSetupPage(state)
{
    column()->addWidget(step("1. Open Terminal in a project folder you trust in Gemini CLI. Run the copied command to "
                             "connect just that project."));
    QPushButton *copy = button(QStringLiteral("Copy setup command"), this);
    copy->setObjectName(QStringLiteral("copyGeminiSetup"));
    QPushButton *terminal = button(QStringLiteral("Open Terminal"), this);
    addButtonRow({copy, terminal});
    column()->addWidget(selectable(step("2. Run gemini mcp list. When Quillmere shows Connected, start Gemini and ask "
                                        "\u201CList my Quillmere projects.\u201D")));
    column()->addWidget(new sheets::WebLink(QStringLiteral("Install Gemini CLI"), text(settings::kInstallGeminiAddress),
                                    QStringLiteral("arrow.up.right"), this));
    connect(copy, &QPushButton::clicked, this, [this, copy] {
        emit copying(copy);
        m_state.copyTerminalSetup(Client::gemini);
    });
    connect(terminal, &QPushButton::clicked, this, [this] { openApp(settings::kTerminalApplication); });
}

} // namespace quillmere::settings

#include "moc_GeminiSetupPage.cpp"
