#include "ui/task/sheets/logic/CapturedWindowControls.h"

namespace quillmere::task {

platform::AccessibleWindow accessibleWindow(const CapturedTaskWindow::Source &source)
{
    return {.process = source.process, .title = source.title, .frame = source.frame};
}

QString readWindowControls(AccessibleTree &tree, const CapturedTaskWindow::Source &source,
                           std::function<std::chrono::steady_clock::time_point()> now)
{
    return platform::readWindowControls(tree, accessibleWindow(source), std::move(now));
}

QString draftContext(const QString &labels)
{
    const QString trimmed = labels.trimmed();
    return trimmed.isEmpty() ? QString() : QStringLiteral("Captured window controls\n") + trimmed;
}

std::optional<QString> captureSheetMessage(const std::optional<QString> &attachError,
                                           const std::optional<QString> &pickerError,
                                           const std::optional<QString> &contextError, const QString &draftContext,
                                           qsizetype availableLength)
{
    for (const auto *message : {&attachError, &pickerError, &contextError})
        if (*message)
            return *message;
    if (draftContext.size() > availableLength)
        return QString::fromUtf16(kControlsTooLong);
    return std::nullopt;
}

} // namespace quillmere::task
