#pragma once

#include <QString>

namespace quillmere::test {

// The temporary folder that stands in for HOME and the XDG folders for the
// whole test run, so no test touches a real profile or real settings.
QString sandboxHome();

} // namespace quillmere::test
