#include "workspace-service/ServiceLog.h"

Q_LOGGING_CATEGORY(lcService, "quillmere-service")
Q_LOGGING_CATEGORY(lcServiceRequests, "quillmere-service.requests")
Q_LOGGING_CATEGORY(lcServiceRuns, "quillmere-service.runs")
Q_LOGGING_CATEGORY(lcServiceConnection, "quillmere-service.connection")
Q_LOGGING_CATEGORY(lcServiceBackup, "quillmere-service.backup")
Q_LOGGING_CATEGORY(lcServiceStore, "quillmere-service.store")
