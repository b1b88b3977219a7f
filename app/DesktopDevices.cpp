#include "app/DesktopDevices.h"

#include "platform/speech/PocketsphinxSpeech.h"
#include "platform/windows/WindowCapture.h"

namespace quillmere {

DesktopDevices::DesktopDevices() = default;
DesktopDevices::~DesktopDevices() = default;

conversation::ComposerDevices DesktopDevices::composerDevices()
{
    return {.speech = [this]() -> platform::SpeechRecognition & {
                if (!m_speech)
                    m_speech = std::make_unique<platform::PocketsphinxSpeech>();
                return *m_speech;
            },
            .session = {},
            .windows = [this]() -> platform::WindowCapture & {
                if (!m_windows)
                    m_windows = std::make_unique<platform::XcbWindowCapture>();
                return *m_windows;
            },
            .controls = {},
            .toolSwitches = {},
            .editor = {},
            .revealer = {}};
}

} // namespace quillmere
