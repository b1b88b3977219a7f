// The desktop entries of installed applications, as the app reads them to
// name the user's code editor and to find a terminal: whoever can write to
// an applications folder writes them.
#include "platform/apps/DesktopEntry.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace quillmere::fuzz;
using quillmere::platform::DesktopEntry;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const DesktopEntry entry = quillmere::platform::parseDesktopEntry(bytes);
    for (const auto &[key, value] : entry.values) {
        if (value.size() > quillmere::platform::kDesktopEntryMaxValue)
            fault("desktop_entry", "a value past the cap was kept");
        for (const QChar c : value)
            if (c.category() == QChar::Other_Control)
                fault("desktop_entry", "a value keeps a control character");
    }
    for (const char *locale : {"", "C", "de_DE.UTF-8", "sr_RS.UTF-8@latin", "@", "_", ".@_"}) {
        const QString name = entry.localized(QStringLiteral("Name"), QString::fromLatin1(locale));
        if (!name.isEmpty() && name.size() > quillmere::platform::kDesktopEntryMaxValue)
            fault("desktop_entry", "a name past the cap");
    }
    (void)entry.list(QStringLiteral("Categories"));
    // TryExec is looked up, never run: a finder that knows one program.
    const bool installed = entry.installed([](const QString &name) {
        return name == QLatin1String("code") ? QStringLiteral("/usr/bin/code") : QString();
    });
    if (installed && entry.hidden())
        fault("desktop_entry", "a hidden entry counts as installed");
    return 0;
}
