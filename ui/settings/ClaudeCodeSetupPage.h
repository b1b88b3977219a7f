#pragma once

#include "ui/settings/ClientSetupPage.h"

// Claude Code: the connection saved in the project folder Claude opens.
class ClaudeCodeSetupPage : public ClientSetupPage
{
    Q_OBJECT

public:
    explicit ClaudeCodeSetupPage(quillmere::settings::ConnectionSetupState &state);
};
