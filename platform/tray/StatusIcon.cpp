#include "platform/tray/StatusIcon.h"
