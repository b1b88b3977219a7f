#include "ui/sheets/logic/ProjectTexts.h"

#include <QString>

namespace quillmere::sheets {

FolderBox folderBox(const std::string &folder, const std::optional<LoadedFolder> &loaded)
{
    if (!folder.empty())
        return {.label = "Custom project folder", .detail = folder, .globalPath = std::nullopt};
    FolderBox box{.label = "Global Quillmere folder",
                  .detail = "Uses the folder selected in Settings \u2192 Task agent.",
                  .globalPath = std::nullopt};
    // Right after "Use global folder" the loaded record still names the
    // project's own folder, so its effective folder is not the global one.
    if (loaded && loaded->workingFolder.empty() && !loaded->effectiveFolder.empty())
        box.globalPath = loaded->effectiveFolder;
    return box;
}

bool canSaveFolder(const std::optional<LoadedFolder> &loaded, const std::string &folder)
{
    return loaded && folder != loaded->workingFolder;
}

bool canSaveProjectName(const std::string &name)
{
    return !QString::fromStdString(name).trimmed().isEmpty();
}

} // namespace quillmere::sheets
