#pragma once

#include <functional>
#include <memory>

namespace quillmere::platform {
class LoginSession;
class SpeechRecognition;
class WindowCapture;
class WindowControlReader;
} // namespace quillmere::platform

namespace quillmere::conversation {

// What the composer's dictation and window capture listen and look through.
// Each is asked as a sheet opens and must outlive it.
struct ComposerDevices
{
    std::function<platform::SpeechRecognition &()> speech;
    // None: the sheet follows the logind session itself.
    std::function<platform::LoginSession *()> session;
    std::function<platform::WindowCapture &()> windows;
    // None: the desktop's own, over AT-SPI.
    std::function<std::shared_ptr<platform::WindowControlReader>()> controls;
};

} // namespace quillmere::conversation
