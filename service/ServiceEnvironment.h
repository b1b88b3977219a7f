#pragma once

#include "service/BuildInfo.h"

#include <QProcessEnvironment>
#include <QString>

#include <array>

namespace quillmere {

// The gate of the development relay's previews (the paired phone's preview
// switches and the relay's development account): open only for a profile
// named explicitly through QUILLMERE_PROFILE, other than the default one, in
// a build made for the development relay.
struct DevelopmentRelayGate
{
    static const std::array<const char *, 7> phonePreviewSwitches;

    // Closed in the app: no build here vouches for being made for the
    // development relay, so only a test opens the gate.
    static bool isEnabled(const QString &profile);
    static bool isEnabled(const QString &profile, const QProcessEnvironment &environment, bool developmentRelayBuild);
};

// The agent preview switches that local agent tools turn on.
extern const std::array<const char *, 7> kAgentPreviewSwitches;

// The service child's environment: the app's own, less what must not reach
// it (a Node runtime's switches, the development relay's own inputs) and with
// the preview switches this kind of build allows.
QProcessEnvironment serviceEnvironment(QProcessEnvironment environment, const BuildInfo &info, const QString &profile,
                                       bool developmentRelay);

// $XDG_DATA_HOME/Quillmere Native.
QString defaultProfileFolder();

} // namespace quillmere
