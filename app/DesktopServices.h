#pragma once

#include "ui/window/WindowServices.h"

#include <memory>

namespace quillmere::platform {
class ApplicationLauncher;
class BackupSchedule;
class FileRevealer;
class LoginSession;
class PocketsphinxSpeech;
class XcbWindowCapture;
} // namespace quillmere::platform

namespace quillmere {

// This computer's services of the window's views, made here and nowhere
// else: dictation (pocketsphinx) and window capture (X11), each made when a
// sheet first asks (the X connection opens with the first capture); the
// login session (logind), likewise; the file manager, the application
// launcher and the daily backup's systemd user timer; and the screen reader
// (the accessibility bridge) of each thread, inside its view. The
// application owns them for the life of its windows and hands them to each.
// The phone host's come with it (app/PhoneServices.h).
class DesktopServices
{
public:
    DesktopServices();
    ~DesktopServices();
    DesktopServices(const DesktopServices &) = delete;
    DesktopServices &operator=(const DesktopServices &) = delete;

    // Valid while this object lives.
    conversation::ComposerDevices composerDevices();
    window::WindowServices windowServices();

private:
    std::unique_ptr<platform::PocketsphinxSpeech> m_speech;
    std::unique_ptr<platform::XcbWindowCapture> m_windows;
    std::unique_ptr<platform::LoginSession> m_session;
    std::unique_ptr<platform::FileRevealer> m_revealer;
    std::unique_ptr<platform::ApplicationLauncher> m_launcher;
    std::unique_ptr<platform::BackupSchedule> m_backupSchedule;
};

} // namespace quillmere
