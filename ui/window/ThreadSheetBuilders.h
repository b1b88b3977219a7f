#pragma once

#include <functional>
#include <memory>

namespace quillmere::platform {
class LoginSession;
class SpeechRecognition;
class WindowCapture;
class WindowControlReader;
} // namespace quillmere::platform

namespace quillmere::window {

// What the composer's dictation and window capture listen and look through.
// Each is asked as a sheet opens and must outlive it.
struct ComposerDevices
{
    std::function<quillmere::platform::SpeechRecognition &()> speech;
    // None: the sheet follows the logind session itself.
    std::function<quillmere::platform::LoginSession *()> session;
    std::function<quillmere::platform::WindowCapture &()> windows;
    // None: the desktop's own, over AT-SPI.
    std::function<std::shared_ptr<quillmere::platform::WindowControlReader>()> controls;
};

// Puts the conversation tools' own views in the task thread's hand-off,
// quote, search and composer sheet places (instead of their least forms):
// dictation through pocketsphinx, window capture through X11.
void installThreadSheetBuilders();
// The same with other devices.
void installThreadSheetBuilders(ComposerDevices devices);

} // namespace quillmere::window
