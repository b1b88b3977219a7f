#include "pairwell/companion/enrollment/CompanionCredentialVault.h"

#include "pairwell/crypto/Crypto.h"
#include "pairwell/text/HexDigit.h"

#include <array>
#include <openssl/crypto.h>
#include <utility>

namespace pairwell {

namespace {

// The role, workspace and account never reach the store in clear: the item is
// named by a hash of the three, NUL-separated so no two triples collide.
std::string accountName(CompanionCredentialVault::Role role, const Uuid &workspaceID, std::string_view accountID)
{
    std::string text;
    text += json::textOf(role);
    text += '\0';
    text += workspaceID.text();
    text += '\0';
    text += accountID;
    return lowerHex(crypto::sha256(crypto::view(text)));
}

} // namespace

std::string CompanionCredentialError::description() const
{
    return "The device keychain is unavailable for Quillmere pairing.";
}

CompanionCredentialVault::CompanionCredentialVault(Role role, const Uuid &workspaceID, std::string_view accountID,
                                                   std::shared_ptr<CompanionCredentialStore> store)
    : m_account(accountName(role, workspaceID, accountID)), m_store(std::move(store))
{
}

CompanionCredentialVault::Wiped::~Wiped()
{
    if (!text.empty())
        OPENSSL_cleanse(text.data(), text.size());
}

std::optional<std::string> CompanionCredentialVault::loadData() const
{
    CompanionCredentialStore::ReadResult result = m_store->read(kService, m_account);
    if (result.status == CompanionCredentialStore::kItemNotFound)
        return std::nullopt;
    if (result.status != CompanionCredentialStore::kSuccess || !result.data)
        throw CompanionCredentialError(result.status);
    return std::move(result.data);
}

void CompanionCredentialVault::saveData(std::string_view data) const
{
    std::int32_t status = m_store->update(kService, m_account, data);
    if (status == CompanionCredentialStore::kItemNotFound) {
        status = m_store->add(kService, m_account, data);
        // Another writer added the item between our update and our add: one
        // more update settles it; nothing else is retried.
        if (status == CompanionCredentialStore::kDuplicateItem)
            status = m_store->update(kService, m_account, data);
    }
    if (status != CompanionCredentialStore::kSuccess)
        throw CompanionCredentialError(status);
}

void CompanionCredentialVault::remove() const
{
    const std::int32_t status = m_store->remove(kService, m_account);
    if (status != CompanionCredentialStore::kSuccess && status != CompanionCredentialStore::kItemNotFound)
        throw CompanionCredentialError(status);
}

} // namespace pairwell
