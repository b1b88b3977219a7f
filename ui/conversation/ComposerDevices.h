#pragma once

#include "platform/apps/TaskEditor.h"

#include <functional>
#include <memory>

class QWidget;

namespace quillmere::platform {
class LoginSession;
class ScreenReader;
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

// This desktop's services the task screen uses: what the composer's
// dictation and window capture listen and look through, the login session
// its sheets follow, the screen reader and the file manager. The application
// hands in its own (app/DesktopServices.h), tests their fakes. Each is asked
// as a sheet opens and must outlive it. Without `speech` or `windows` the
// sheet shows that the device is unavailable.
struct ComposerDevices
{
    std::function<platform::SpeechRecognition &()> speech;
    // None: the sheets follow no login session.
    std::function<platform::LoginSession *()> session;
    std::function<platform::WindowCapture &()> windows;
    // None: the desktop's own, over AT-SPI.
    std::function<std::shared_ptr<platform::WindowControlReader>()> controls;
    // Asked each time the composer redraws. None: the build's own.
    std::function<ComposerToolSwitches()> toolSwitches;
    // The footer's "Open in editor": where code editors are looked for and
    // how one starts (none: no editor, the folder goes to the file manager),
    // and that file manager (none: nothing is shown).
    std::function<platform::TaskEditor::Environment()> editor;
    std::function<platform::FileRevealer &()> revealer;
    // Makes the screen reader of a thread, whose announcements live inside
    // `host`. None: the thread announces nothing.
    std::function<std::unique_ptr<platform::ScreenReader>(QWidget *host)> screenReader;
};

} // namespace quillmere::conversation
