#include "model/ModelLog.h"

Q_LOGGING_CATEGORY(lcWorkspaceModel, "quillmere.model.workspace")
