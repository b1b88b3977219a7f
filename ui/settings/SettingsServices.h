#pragma once

namespace quillmere::platform {
class ApplicationLauncher;
class BackupSchedule;
class FileRevealer;
} // namespace quillmere::platform

namespace quillmere::settings {

// This desktop's services the settings use: the application's
// (app/DesktopServices.h), handed in through the window, or a test's fakes.
// None is owned; each outlives the sheet.
struct SettingsServices
{
    // Opens the agents' apps; none: no app is offered.
    platform::ApplicationLauncher *launcher = nullptr;
    // Shows a file in the file manager; none: nothing is shown.
    platform::FileRevealer *revealer = nullptr;
    // Keeps the daily backups going while the app is quit; none: no
    // schedule is offered. Only the main profile's settings offer it.
    platform::BackupSchedule *backupSchedule = nullptr;
};

} // namespace quillmere::settings
