#pragma once

#include <optional>
#include <string>

namespace quillmere::sheets {

// What the service holds for a project's agent folder, as last loaded.
struct LoadedFolder
{
    std::string workingFolder; // empty: the project uses the global folder
    std::string effectiveFolder;
};

// The folder box of the project folder editor for the folder Save would store.
struct FolderBox
{
    std::string label;
    std::string detail;
    std::optional<std::string> globalPath; // the global folder, under the detail
};

FolderBox folderBox(const std::string &folder, const std::optional<LoadedFolder> &loaded);
// Only a loaded record can be saved against, and only a real change is.
bool canSaveFolder(const std::optional<LoadedFolder> &loaded, const std::string &folder);

// A project name may be saved once it has more than white space; it is sent
// as typed.
bool canSaveProjectName(const std::string &name);

} // namespace quillmere::sheets
