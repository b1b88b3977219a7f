#include "ui/theme/core/TaskChangeCount.h"

#include "pairwell/text/CountText.h"

namespace quillmere::theme {

TaskChangeCount TaskChangeCount::of(const pairwell::TaskChangesSummary &changes)
{
    TaskChangeCount count;
    count.files = QString::fromStdString(pairwell::countText(changes.files, "file", "files")) + QStringLiteral(" ·");
    count.added = QStringLiteral("+") + QString::number(changes.added);
    count.deleted = QStringLiteral("\u2212") + QString::number(changes.deleted);
    count.accessibleName = QString::fromStdString(changes.label());
    return count;
}

} // namespace quillmere::theme
