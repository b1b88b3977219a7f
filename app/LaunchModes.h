#pragma once

#include "app/Profile.h"
#include "service/ServiceBundle.h"

#include <QProcessEnvironment>
#include <QStringList>

#include <array>

namespace quillmere {

// The process's launch mode, from its arguments (matched whole, anywhere).
enum class LaunchMode { window, dailyBackup, backgroundRelaunch };
LaunchMode launchModeFor(const QStringList &arguments);
// True in window mode started by the hidden relaunch.
bool isBackgroundWindowLaunch(const QStringList &arguments);

// One backup of the profile by the service's backup mode; returns the exit
// status for the process: 0 when there is nothing to back up or another
// process holds the profile, 1 when the run cannot happen, else the backup's
// own status.
int runDailyBackup(const ProfileRules &rules, const ServiceBundle &bundle);

// The nine preview switches the hidden relaunch carries over when the
// development relay's gate is open for the profile.
extern const std::array<const char *, 9> kRelaunchPreviewSwitches;

// The relaunched instance's environment. The child inherits ours, so the
// switches are removed unless the controls are on, and even then only those
// set to exactly "1" are kept.
QProcessEnvironment relaunchEnvironment(QProcessEnvironment environment, const QString &profile, bool developmentRelay);

// Starts a new hidden instance of the app in window mode ("--background
// --workspace-launch") with the profile passed through QUILLMERE_PROFILE;
// returns 0 once it is started, 1 when it cannot be.
int launchBackgroundWorkspace(const ProfileRules &rules, const ServiceBundle &bundle);

} // namespace quillmere
