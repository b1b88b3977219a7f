#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pairwell {

// Where the credential vault keeps its one item per role, workspace and
// account: an interface over the system's secret store (the Secret Service on
// Linux, an in-memory map in tests). The four calls mirror what the vault's
// save rules need: read, replace, add and delete one item named by service
// and account, each answering a status.
class CompanionCredentialStore
{
public:
    // The statuses the vault gives a meaning to; every other status is the
    // backend's own and reaches the caller inside a CompanionCredentialError.
    static constexpr std::int32_t kSuccess = 0;
    static constexpr std::int32_t kItemNotFound = -25300;
    static constexpr std::int32_t kDuplicateItem = -25299;
    // No secret store is reachable (no session bus, no Secret Service, no
    // default collection).
    static constexpr std::int32_t kNotAvailable = -25291;
    // The store would have to ask the user (a locked collection), and asking
    // is not allowed.
    static constexpr std::int32_t kInteractionNotAllowed = -25308;
    // Anything else the backend reports.
    static constexpr std::int32_t kInternal = -26276;

    struct ReadResult
    {
        std::int32_t status = kSuccess;
        // Set only with kSuccess; a success without data is a failure to the vault.
        std::optional<std::string> data;
    };

    virtual ~CompanionCredentialStore() = default;

    virtual ReadResult read(std::string_view service, std::string_view account) = 0;
    // kItemNotFound when there is no such item yet.
    virtual std::int32_t update(std::string_view service, std::string_view account, std::string_view data) = 0;
    // Creates the item as device-only and never synchronised; kDuplicateItem
    // when it exists already.
    virtual std::int32_t add(std::string_view service, std::string_view account, std::string_view data) = 0;
    virtual std::int32_t remove(std::string_view service, std::string_view account) = 0;
};

} // namespace pairwell
