#include "platform/screenreader/ScreenReader.h"
