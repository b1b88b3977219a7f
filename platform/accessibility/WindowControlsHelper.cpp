// quillmere-window-controls PID X Y WIDTH HEIGHT < TITLE
//
// Prints the control labels of the window of process PID titled TITLE (all of
// standard input, UTF-8) at X, Y, WIDTH × HEIGHT (screen coordinates), one
// per line, and exits 0;
// nothing when there is no such window or no label. Exits 64 on bad
// arguments and 69 without an accessibility bus. Run by the application, one
// read per process, so that libatspi's main-loop hooks stay out of its GUI
// thread.
#include "platform/accessibility/AtspiTree.h"

#include <QFile>

#include <cstdio>

using quillmere::platform::AccessibleWindow;
using quillmere::platform::AtspiTree;

int main(int argc, char **argv)
{
    if (argc != 6) {
        std::fputs("usage: quillmere-window-controls PID X Y WIDTH HEIGHT < TITLE\n", stderr);
        return 64;
    }
    bool ok[5] = {};
    AccessibleWindow window;
    window.process = QByteArray(argv[1]).toLongLong(&ok[0]);
    window.frame = QRectF(QByteArray(argv[2]).toDouble(&ok[1]), QByteArray(argv[3]).toDouble(&ok[2]),
                          QByteArray(argv[4]).toDouble(&ok[3]), QByteArray(argv[5]).toDouble(&ok[4]));
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return 64;
    // Titles are short; a flood is not a title.
    constexpr qint64 kMaxTitle = 64 * 1024;
    const QByteArray title = input.read(kMaxTitle + 1);
    if (title.size() > kMaxTitle)
        return 64;
    window.title = QString::fromUtf8(title);
    for (const bool each : ok)
        if (!each) {
            std::fputs("quillmere-window-controls: PID, X, Y, WIDTH and HEIGHT are numbers\n", stderr);
            return 64;
        }
    const auto tree = AtspiTree::connect();
    if (!tree)
        return 69;
    if (!tree->open(window.process))
        return 0;
    const QByteArray labels = quillmere::platform::readWindowControls(*tree, window).toUtf8();
    std::fwrite(labels.constData(), 1, std::size_t(labels.size()), stdout);
    return 0;
}
