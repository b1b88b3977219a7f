#pragma once

#include "pairwell/Error.h"
#include "pairwell/companion/enrollment/CompanionCredentialStore.h"
#include "pairwell/json/Json.h"
#include "pairwell/json/Uuid.h"
#include "pairwell/json/Write.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pairwell {

// A failure of the secret store. The status is for logs; the user only learns
// that the keychain could not be used.
class CompanionCredentialError : public Error
{
public:
    explicit CompanionCredentialError(std::int32_t status) : m_status(status) {}
    std::int32_t status() const { return m_status; }
    std::string description() const override;

private:
    std::int32_t m_status;
};

// The pairing state of one end, kept as the JSON of one record in one item of
// the secret store. No cache: every call goes to the store.
class CompanionCredentialVault
{
public:
    enum class Role { host, device };
    static constexpr std::string_view kService = "ai.quillmere.companion.enrollment.v2";

    CompanionCredentialVault(Role role, const Uuid &workspaceID, std::string_view accountID,
                             std::shared_ptr<CompanionCredentialStore> store);

    // None when nothing is stored. A stored record that does not decode throws
    // the decoder's error and leaves the item as it is.
    template <class T> std::optional<T> load() const
    {
        std::optional<std::string> data = loadData();
        if (!data)
            return std::nullopt;
        const Wiped wiped{*data};
        return json::decodeAs<T>(json::parse(*data));
    }

    template <class T> void save(const T &record) const
    {
        std::string data = json::write(encode(record));
        const Wiped wiped{data};
        saveData(data);
    }

    void remove() const;

private:
    // The stored JSON holds private keys: the buffers that carried it are
    // cleared once they are no longer needed.
    struct Wiped
    {
        std::string &text;
        ~Wiped();
    };

    std::optional<std::string> loadData() const;
    void saveData(std::string_view data) const;

    std::string m_account;
    std::shared_ptr<CompanionCredentialStore> m_store;
};

// The role as it enters the hash that names the store item.
constexpr json::EnumTable<CompanionCredentialVault::Role, 2> enumTexts(json::Tag<CompanionCredentialVault::Role>)
{
    return {{
        {CompanionCredentialVault::Role::host, "host"},
        {CompanionCredentialVault::Role::device, "device"},
    }};
}

} // namespace pairwell
