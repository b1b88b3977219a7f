#pragma once

#include "ui/settings/ClientSetupPage.h"

namespace quillmere::settings {

// Claude Code: the connection saved in the project folder Claude opens.
class ClaudeCodeSetupPage : public ClientSetupPage
{
    Q_OBJECT

public:
    explicit ClaudeCodeSetupPage(quillmere::settings::ConnectionSetupState &state);
};

} // namespace quillmere::settings
