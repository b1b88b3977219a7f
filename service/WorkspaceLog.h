#pragma once

#include <QLoggingCategory>

// The start-up of the workspace: build facts and launching the service.
Q_DECLARE_LOGGING_CATEGORY(lcWorkspaceStartup)
// The running service child: its exits.
Q_DECLARE_LOGGING_CATEGORY(lcWorkspaceService)
