#pragma once

#include <QLoggingCategory>

// The views and their logic: failures they pass over without a word to the
// user (a read in the background that the next one replaces, a draft the
// quick capture does without). What the user reads goes to the view, not
// here; no text a user or an agent wrote is logged.
Q_DECLARE_LOGGING_CATEGORY(lcWorkspaceViews)
