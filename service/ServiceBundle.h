#pragma once

#include "service/BuildInfo.h"

#include <QString>

namespace quillmere {

// Where the app finds its service, laid out under one prefix as installed
// (and mirrored by the build tree's stage folder):
//   bin/quillmere                            the app
//   lib/quillmere/helpers/quillmere-service  the service runtime
//   share/quillmere/service/service.json     the service's entry file
//   share/quillmere/info.json                the build facts
struct ServiceBundle
{
    // The app's own executable, passed to the service.
    QString executable;
    QString runtime;
    // The folder of the app's resources, share/quillmere.
    QString resources;
    QString script;
    BuildInfo info;

    // The layout under `prefix`, with its build facts read.
    static ServiceBundle at(const QString &prefix, const QString &executable);
    // The layout around the running executable: its folder's parent.
    static ServiceBundle forApplication();

    // The executable, the resources folder, the runtime and the script all
    // exist.
    bool isComplete() const;
};

} // namespace quillmere
