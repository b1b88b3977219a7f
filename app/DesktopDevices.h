#pragma once

#include "ui/conversation/ComposerDevices.h"

#include <memory>

namespace quillmere::platform {
class PocketsphinxSpeech;
class XcbWindowCapture;
} // namespace quillmere::platform

namespace quillmere {

// This computer's devices of the composer's dictation and window capture:
// pocketsphinx and X11, one of each, made when a sheet first asks (the X
// connection opens with the first capture). The application owns them for
// the life of its windows and hands them to each.
class DesktopDevices
{
public:
    DesktopDevices();
    ~DesktopDevices();
    DesktopDevices(const DesktopDevices &) = delete;
    DesktopDevices &operator=(const DesktopDevices &) = delete;

    // Valid while this object lives.
    conversation::ComposerDevices composerDevices();

private:
    std::unique_ptr<platform::PocketsphinxSpeech> m_speech;
    std::unique_ptr<platform::XcbWindowCapture> m_windows;
};

} // namespace quillmere
