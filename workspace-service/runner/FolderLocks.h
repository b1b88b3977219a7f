#pragma once

#include <map>
#include <optional>
#include <string>

namespace quillmere::workspace {

// One run at a time per working folder: agents sharing a folder would edit
// the same files under each other. Folders are compared after resolving
// "..", "." and symbolic links, so two spellings of one folder share a lock.
class FolderLocks
{
public:
    // True when the run holds the folder's lock now (it was free, or already
    // the run's).
    bool tryTake(const std::string &folder, const std::string &runId);
    void release(const std::string &runId);
    std::optional<std::string> holder(const std::string &folder) const;

    static std::string key(const std::string &folder);

private:
    std::map<std::string, std::string> m_holders; // folder key → run id
};

} // namespace quillmere::workspace
