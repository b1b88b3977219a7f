// The fake service's meta-object, compiled once for every window test
// program instead of once in each.
#include "tests/ui/window/WindowTestSupport.h"

#include "moc_WindowTestSupport.cpp"
