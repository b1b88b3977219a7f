#pragma once

#include <QLoggingCategory>

// The service's logs, on stderr only: its stdout carries the protocol. Each
// category is named after the program's folder in the app's one scheme
// ("quillmere.workspace-service.runs"), and Qt writes the name before every
// line, so a log the app passes on still says which process wrote it, and
// the app's one rule ("quillmere.*") reaches it too.

// The process: its entry file, its profile lock, opening the workspace.
Q_DECLARE_LOGGING_CATEGORY(lcService)
// Requests the service could not read or answer as asked.
Q_DECLARE_LOGGING_CATEGORY(lcServiceRequests)
// Agent runs: their processes, messages and stored state.
Q_DECLARE_LOGGING_CATEGORY(lcServiceRuns)
// The agent connection: its server, its file and its requests.
Q_DECLARE_LOGGING_CATEGORY(lcServiceConnection)
// Daily backups, in the service and in the timer's run.
Q_DECLARE_LOGGING_CATEGORY(lcServiceBackup)
// The workspace database and what it holds.
Q_DECLARE_LOGGING_CATEGORY(lcServiceStore)
