#pragma once

#include "pairwell/Error.h"
#include "service/BuildInfo.h"

#include <QProcessEnvironment>
#include <QString>

#include <string>

namespace quillmere {

// The profile folder could not be created; carries the system's reason.
class ProfileFolderError : public pairwell::Error
{
public:
    ProfileFolderError(int error, std::string folder);
    int error() const { return m_error; }
    std::string description() const override;

private:
    int m_error;
    std::string m_folder;
};

// The profile folder: every file of one workspace lives in it, and one
// process at a time works on it, holding an exclusive lock on a file inside.
struct ProfileRules
{
    // The folder holding every flavour's profile ($XDG_DATA_HOME).
    QString baseFolder;
    BuildInfo info;
    QProcessEnvironment environment;

    // The running app's rules.
    static ProfileRules current();
};

inline constexpr const char *kLockFileName = ".native-instance.lock";
inline constexpr const char *kReleaseProfileName = "Quillmere Native";
inline constexpr const char *kLegacyProfileName = "Quillmere Prototype";

// The build flavour's own folder. Creates nothing.
QString defaultWorkspaceProfile(const ProfileRules &rules);
// The folder this process uses: QUILLMERE_PROFILE when set, except that a QA
// or development relay build never opens the release folder. Creates nothing.
QString workspaceProfile(const ProfileRules &rules);

// Creates the folder (0700) and takes the exclusive lock; returns the lock's
// descriptor, which the caller keeps open for as long as it works on the
// profile. Throws ServiceFailure ("LEGACY_PROFILE", "PROFILE_OPEN",
// "PROFILE_ACCESS") or ProfileFolderError when the folder cannot be made.
int acquireProfile(const QString &profile, const ProfileRules &rules);
// Closes the descriptor, which releases the lock.
void releaseProfile(int descriptor);

} // namespace quillmere
