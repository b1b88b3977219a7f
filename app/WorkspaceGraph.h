#pragma once

#include "model/WorkspaceModel.h"
#include "model/WorkspaceStore.h"

#include <QSettings>
#include <QString>

#include <memory>
#include <optional>

namespace quillmere {

// What tests and benchmarks put in place of the application's own; the
// application passes nothing.
struct WorkspaceSetup
{
    std::unique_ptr<Service> service;     // default: a Service of the installed bundle
    std::unique_ptr<QSettings> defaults;  // used only with useDefaults; default: the user's settings
    WorkspaceStore::Sleep sleep;          // default: a timer
    std::optional<bool> developmentRelay; // default: the profile's development relay gate
    std::shared_ptr<ondevice::OnDeviceModel> onDeviceModel; // default: the one the environment configures
};

// The application's object graph: the window's model with every part and
// object it owns, made here and handed in, so that no layer below makes a
// sibling layer's objects. `useDefaults` makes it the main profile's: the
// user's settings, and the phone host starting with the service.
std::unique_ptr<WorkspaceModel> makeWorkspaceModel(const QString &profile, bool useDefaults,
                                                   WorkspaceSetup setup = {});

} // namespace quillmere
