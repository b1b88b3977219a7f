#pragma once

#include <QString>

namespace quillmere::test {

// The temporary folder that stands in for HOME and the XDG folders for the
// whole test run, so no test touches a real profile or real settings.
QString sandboxHome();

// Waits (10 s at most) until no HTTP thread of a QNetworkAccessManager is left.
// Qt's threads are detached: the manager's destructor waits for its thread's
// loop to end, but the thread runs its exit handlers after that, and those
// free what OpenSSL keeps for each thread (its error queue, its random
// generators). A program that ends meanwhile leaves LeakSanitizer to find
// that state unfreed; the test programs wait for it at their end.
void waitForEndingNetworkThreads();

} // namespace quillmere::test
