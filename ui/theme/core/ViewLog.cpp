#include "ui/theme/core/ViewLog.h"

Q_LOGGING_CATEGORY(lcWorkspaceViews, "quillmere.ui.views")
