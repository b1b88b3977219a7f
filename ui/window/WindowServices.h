#pragma once

#include "ui/conversation/ComposerDevices.h"
#include "ui/settings/SettingsServices.h"

namespace quillmere::window {

// This desktop's services the window's views use, which the application
// makes once and owns (app/DesktopServices.h): the task screen's and the
// settings'. Tests hand in fakes; a view given none goes without.
struct WindowServices
{
    conversation::ComposerDevices composer;
    settings::SettingsServices settings;
};

} // namespace quillmere::window
