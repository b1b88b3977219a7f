#include "ui/sheets/logic/PreviewTexts.h"

namespace quillmere::sheets {

namespace {

constexpr std::size_t kNamesShown = 4;

} // namespace

PreviewKind previewKind(std::string_view action)
{
    return action == "restore_backup" ? PreviewKind::restore : PreviewKind::deletion;
}

std::string_view previewTitle(PreviewKind kind)
{
    return kind == PreviewKind::restore ? "Restore backup?" : "Permanently delete tasks?";
}

std::string_view confirmLabel(PreviewKind kind)
{
    return kind == PreviewKind::restore ? "Restore workspace" : "Delete permanently";
}

std::string_view confirmedBanner(PreviewKind kind, bool safetyBackupSaved)
{
    if (kind == PreviewKind::deletion)
        return "Tasks permanently deleted";
    return safetyBackupSaved ? "Workspace restored. A safety backup was saved." : "Workspace restored";
}

std::optional<std::string> taskNamesLine(const std::vector<std::string> &names)
{
    if (names.empty())
        return std::nullopt;
    std::string line;
    for (std::size_t i = 0; i < names.size() && i < kNamesShown; ++i) {
        if (i > 0)
            line += " \u00B7 ";
        line += names[i];
    }
    if (names.size() > kNamesShown)
        line += " and " + std::to_string(names.size() - kNamesShown) + " more";
    return line;
}

std::optional<std::string> shownPath(const Preview::Summary &summary)
{
    if (!summary.path || summary.path->find("/.native-import-") != std::string::npos)
        return std::nullopt;
    return summary.path;
}

} // namespace quillmere::sheets
