#include "tests/support/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

#if QUILLMERE_TEST_APP == 1
#include <QCoreApplication>
#elif QUILLMERE_TEST_APP == 2
#include <QApplication>
#endif

// Test discovery runs the binary without the test's environment, so the
// headless platform and the sandboxed home are set here rather than by CTest.
int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const QByteArray home = QFile::encodeName(quillmere::test::sandboxHome());
    qputenv("HOME", home);
    qputenv("XDG_DATA_HOME", home + "/.local/share");
    qputenv("XDG_CONFIG_HOME", home + "/.config");
    qputenv("XDG_CACHE_HOME", home + "/.cache");
    qputenv("XDG_STATE_HOME", home + "/.local/state");
    qputenv("XDG_RUNTIME_DIR", home + "/.run");

#if QUILLMERE_TEST_APP == 1
    QCoreApplication app(argc, argv);
#elif QUILLMERE_TEST_APP == 2
#if QUILLMERE_TEST_WEBENGINE
    // As the app does, for the views on Qt WebEngine.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
#endif
    QApplication app(argc, argv);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    quillmere::test::waitForEndingNetworkThreads();
    return status;
}
