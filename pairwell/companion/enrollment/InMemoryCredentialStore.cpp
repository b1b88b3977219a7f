#include "pairwell/companion/enrollment/InMemoryCredentialStore.h"

#include <algorithm>

namespace pairwell {

namespace {
std::pair<std::string, std::string> keyOf(std::string_view service, std::string_view account)
{
    return {std::string(service), std::string(account)};
}
} // namespace

std::optional<std::int32_t> InMemoryCredentialStore::injected(Call call)
{
    m_calls.push_back(call);
    const auto it =
        std::find_if(m_injected.begin(), m_injected.end(), [call](const auto &e) { return e.first == call; });
    if (it == m_injected.end())
        return std::nullopt;
    const std::int32_t status = it->second;
    m_injected.erase(it);
    return status;
}

CompanionCredentialStore::ReadResult InMemoryCredentialStore::read(std::string_view service, std::string_view account)
{
    if (const auto status = injected(Call::read))
        return {.status = *status, .data = std::nullopt};
    const auto it = m_items.find(keyOf(service, account));
    if (it == m_items.end())
        return {.status = kItemNotFound, .data = std::nullopt};
    return {.status = kSuccess, .data = it->second};
}

std::int32_t InMemoryCredentialStore::update(std::string_view service, std::string_view account, std::string_view data)
{
    if (const auto status = injected(Call::update))
        return *status;
    const auto it = m_items.find(keyOf(service, account));
    if (it == m_items.end())
        return kItemNotFound;
    it->second = data;
    return kSuccess;
}

std::int32_t InMemoryCredentialStore::add(std::string_view service, std::string_view account, std::string_view data)
{
    if (const auto status = injected(Call::add))
        return *status;
    return m_items.emplace(keyOf(service, account), std::string(data)).second ? kSuccess : kDuplicateItem;
}

std::int32_t InMemoryCredentialStore::remove(std::string_view service, std::string_view account)
{
    if (const auto status = injected(Call::remove))
        return *status;
    return m_items.erase(keyOf(service, account)) > 0 ? kSuccess : kItemNotFound;
}

} // namespace pairwell
