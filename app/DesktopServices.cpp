#include "app/DesktopServices.h"

#include "platform/apps/DesktopApplicationLauncher.h"
#include "platform/apps/FileRevealer.h"
#include "platform/backupschedule/SystemdUserTimer.h"
#include "platform/screenreader/AccessibleScreenReader.h"
#include "platform/session/LoginSession.h"
#include "platform/speech/PocketsphinxSpeech.h"
#include "platform/windows/WindowCapture.h"

#include <QCoreApplication>

namespace quillmere {

DesktopServices::DesktopServices()
    : m_revealer(std::make_unique<platform::FileManagerRevealer>()),
      m_launcher(std::make_unique<platform::DesktopApplicationLauncher>()),
      m_backupSchedule(std::make_unique<platform::SystemdUserTimer>(QCoreApplication::applicationFilePath()))
{
}

DesktopServices::~DesktopServices() = default;

conversation::ComposerDevices DesktopServices::composerDevices()
{
    return {.speech = [this]() -> platform::SpeechRecognition & {
                if (!m_speech)
                    m_speech = std::make_unique<platform::PocketsphinxSpeech>();
                return *m_speech;
            },
            .session = [this]() -> platform::LoginSession * {
                if (!m_session)
                    m_session = std::make_unique<platform::LogindSession>();
                return m_session.get();
            },
            .windows = [this]() -> platform::WindowCapture & {
                if (!m_windows)
                    m_windows = std::make_unique<platform::XcbWindowCapture>();
                return *m_windows;
            },
            .controls = {},
            .toolSwitches = {},
            .editor = [] { return platform::TaskEditor::systemEnvironment(); },
            .revealer = [this]() -> platform::FileRevealer & { return *m_revealer; },
            .screenReader = [](QWidget *host) -> std::unique_ptr<platform::ScreenReader> {
                return std::make_unique<platform::AccessibleScreenReader>(host);
            }};
}

window::WindowServices DesktopServices::windowServices()
{
    return {.composer = composerDevices(),
            .settings = {
                .launcher = m_launcher.get(), .revealer = m_revealer.get(), .backupSchedule = m_backupSchedule.get()}};
}

} // namespace quillmere
