#pragma once

#include <QLoggingCategory>

// The window's model: what it recovers from without a word to the user (a
// refresh after a write that failed, a history file it cannot read or
// write). Failures the user reads go to the notice, not here; no text a
// user or an agent wrote is logged.
Q_DECLARE_LOGGING_CATEGORY(lcWorkspaceModel)
