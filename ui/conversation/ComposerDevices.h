#pragma once

#include "platform/apps/TaskEditor.h"

#include <functional>
#include <memory>

namespace quillmere::platform {
class LoginSession;
class SpeechRecognition;
class WindowCapture;
class WindowControlReader;
} // namespace quillmere::platform

namespace quillmere::conversation {

// The build's part of whether the composer offers dictation and window
// capture: the local agent tools switch, a QA build, and each tool's preview
// switch ("1" exactly in the environment).
struct ComposerToolSwitches
{
    bool localAgentTools = false;
    bool qaBuild = false;
    bool dictationPreview = false;
    bool windowCapturePreview = false;
};

// What the composer's dictation and window capture listen and look through.
// Each is asked as a sheet opens and must outlive it. Without `speech` or
// `windows` the sheet shows that the device is unavailable.
struct ComposerDevices
{
    std::function<platform::SpeechRecognition &()> speech;
    // None: the sheet follows the logind session itself.
    std::function<platform::LoginSession *()> session;
    std::function<platform::WindowCapture &()> windows;
    // None: the desktop's own, over AT-SPI.
    std::function<std::shared_ptr<platform::WindowControlReader>()> controls;
    // Asked each time the composer redraws. None: the build's own.
    std::function<ComposerToolSwitches()> toolSwitches;
    // The footer's "Open in editor": where code editors are looked for and
    // how one starts, and the file manager shown without one. None: this
    // computer's.
    std::function<platform::TaskEditor::Environment()> editor;
    std::function<platform::FileRevealer &()> revealer;
};

} // namespace quillmere::conversation
