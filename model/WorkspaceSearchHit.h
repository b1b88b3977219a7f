#pragma once

// One hit of the workspace search: the record the service's reply decodes
// into. The model and the views must share this one definition.
#include "service/records/WorkspaceSearchResults.h"
