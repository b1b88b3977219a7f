#include "pairwell/companion/cloud/RelayRecord.h"

#include <system_error>

namespace pairwell {

RelayFile::~RelayFile()
{
    if (m_remove) {
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
    }
}

RelayAsset RelayAsset::borrowing(const std::filesystem::path &path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return {.file = std::make_shared<const RelayFile>(path, false),
            .size = error ? 0 : static_cast<std::int64_t>(size)};
}

RelayRecord RelayRecord::make(std::string type, std::string name)
{
    return {.type = std::move(type),
            .name = std::move(name),
            .changeTag = std::nullopt,
            .fields = {},
            .changedKeys = {},
            .backing = nullptr};
}

const RelayValue *RelayRecord::find(std::string_view key) const
{
    const auto it = fields.find(key);
    return it == fields.end() ? nullptr : &it->second;
}

void RelayRecord::set(std::string key, RelayValue value)
{
    changedKeys.insert(key);
    fields.insert_or_assign(std::move(key), std::move(value));
}

void RelayRecord::remove(std::string key)
{
    if (const auto it = fields.find(key); it != fields.end())
        fields.erase(it);
    changedKeys.insert(std::move(key));
}

} // namespace pairwell
