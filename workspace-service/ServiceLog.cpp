#include "workspace-service/ServiceLog.h"

Q_LOGGING_CATEGORY(lcService, "quillmere.workspace-service.process")
Q_LOGGING_CATEGORY(lcServiceRequests, "quillmere.workspace-service.requests")
Q_LOGGING_CATEGORY(lcServiceRuns, "quillmere.workspace-service.runs")
Q_LOGGING_CATEGORY(lcServiceConnection, "quillmere.workspace-service.connection")
Q_LOGGING_CATEGORY(lcServiceBackup, "quillmere.workspace-service.backup")
Q_LOGGING_CATEGORY(lcServiceStore, "quillmere.workspace-service.store")
