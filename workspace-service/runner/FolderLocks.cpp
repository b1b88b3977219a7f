#include "workspace-service/runner/FolderLocks.h"

#include <filesystem>

namespace quillmere::workspace {

std::string FolderLocks::key(const std::string &folder)
{
    std::error_code ec;
    auto resolved = std::filesystem::weakly_canonical(std::filesystem::path(folder), ec);
    std::string text = ec ? std::filesystem::path(folder).lexically_normal().string() : resolved.string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

bool FolderLocks::tryTake(const std::string &folder, const std::string &runId)
{
    const auto [it, inserted] = m_holders.emplace(key(folder), runId);
    return inserted || it->second == runId;
}

void FolderLocks::release(const std::string &runId)
{
    std::erase_if(m_holders, [&](const auto &entry) { return entry.second == runId; });
}

std::optional<std::string> FolderLocks::holder(const std::string &folder) const
{
    const auto it = m_holders.find(key(folder));
    return it == m_holders.end() ? std::nullopt : std::optional(it->second);
}

} // namespace quillmere::workspace
