#pragma once

#include "ui/settings/ClientSetupPage.h"

namespace quillmere::settings {

// Gemini CLI: the command that connects one trusted project.
class GeminiSetupPage : public ClientSetupPage
{
    Q_OBJECT

public:
    explicit GeminiSetupPage(quillmere::settings::ConnectionSetupState &state);
};

} // namespace quillmere::settings
