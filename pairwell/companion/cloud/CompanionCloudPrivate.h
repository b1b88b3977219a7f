#pragma once

// What the relay's record parts share inside the module.

#include "pairwell/companion/cloud/CompanionCloud.h"
#include "pairwell/companion/cloud/CompanionCloudError.h"
#include "pairwell/companion/cloud/RelayError.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace pairwell::cloud_detail {

inline constexpr std::string_view kSyncType = "QuillmereSync";
inline constexpr std::string_view kControlType = "QuillmereControlV2";
inline constexpr std::string_view kRequestPrefix = kRelayRequestPrefix;

[[noreturn]] inline void fail(CompanionCloudError::Code code)
{
    throw CompanionCloudError(code);
}

inline std::string requestName(const Uuid &id)
{
    return std::string(kRequestPrefix) + id.text();
}

inline json::Bytes bytesOf(const std::string &text)
{
    return {text.begin(), text.end()};
}

// Missing records and zones read as no record.
inline bool isMissing(int code)
{
    return code == RelayError::unknownItem || code == RelayError::zoneNotFound || code == RelayError::zoneDeleted;
}

} // namespace pairwell::cloud_detail

namespace pairwell {

// Removes its file when the save that carried it is over, whatever the outcome.
class CompanionCloud::AssetFile
{
public:
    explicit AssetFile(std::filesystem::path path) : m_path(std::move(path)) {}
    AssetFile(const AssetFile &) = delete;
    AssetFile &operator=(const AssetFile &) = delete;
    ~AssetFile()
    {
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
    }
    const std::filesystem::path &path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

} // namespace pairwell
