#include "platform/tray/StatusIcon.h"

#include "moc_StatusIcon.cpp"
