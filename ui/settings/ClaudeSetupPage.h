#pragma once

#include "ui/settings/ClientSetupPage.h"

namespace quillmere::settings {

// Claude: the extension file its settings install.
class ClaudeSetupPage : public ClientSetupPage
{
    Q_OBJECT

public:
    explicit ClaudeSetupPage(quillmere::settings::ConnectionSetupState &state);
};

} // namespace quillmere::settings
