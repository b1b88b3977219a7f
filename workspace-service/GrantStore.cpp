#include "workspace-service/GrantStore.h"

#include "pairwell/crypto/Crypto.h"
#include "pairwell/text/HexDigit.h"

namespace quillmere::workspace {

namespace {

std::string digestOf(std::string_view token)
{
    const auto d = pairwell::crypto::sha256(pairwell::crypto::view(token));
    return std::string(d.begin(), d.end());
}

// Constant time for equal lengths, which digests always are: an early exit
// would tell a guesser how much of a token was right.
bool same(std::string_view a, std::string_view b)
{
    return !a.empty() && pairwell::crypto::constantTimeEqual(pairwell::crypto::view(a), pairwell::crypto::view(b));
}

} // namespace

std::string GrantStore::newToken()
{
    return pairwell::lowerHex(pairwell::crypto::randomBytes(32));
}

void GrantStore::setDirectKey(std::string key)
{
    const std::lock_guard lock(m_mutex);
    m_directKey = std::move(key);
}

std::string GrantStore::directKey() const
{
    const std::lock_guard lock(m_mutex);
    return m_directKey;
}

std::string GrantStore::resetDirectKey()
{
    const std::lock_guard lock(m_mutex);
    m_directKey = newToken();
    m_taskGrants.clear();
    return m_directKey;
}

std::string GrantStore::mintRunGrant(const std::string &runId, const std::string &taskId)
{
    std::string token = newToken();
    const std::lock_guard lock(m_mutex);
    m_runGrants[runId] = Held{.digest = digestOf(token),
                              .grant = {.kind = Grant::Kind::run, .runId = runId, .taskId = taskId},
                              .expiresAt = std::nullopt};
    return token;
}

void GrantStore::revokeRunGrant(const std::string &runId)
{
    const std::lock_guard lock(m_mutex);
    m_runGrants.erase(runId);
}

std::string GrantStore::mintChatGrant(const std::string &requestKey)
{
    std::string token = newToken();
    const std::lock_guard lock(m_mutex);
    m_chatGrants[requestKey] = Held{.digest = digestOf(token),
                                    .grant = {.kind = Grant::Kind::chat,
                                              .runId = std::nullopt,
                                              .taskId = std::nullopt,
                                              .chatKey = requestKey},
                                    .expiresAt = std::nullopt};
    return token;
}

void GrantStore::revokeChatGrant(const std::string &requestKey)
{
    const std::lock_guard lock(m_mutex);
    m_chatGrants.erase(requestKey);
}

std::string GrantStore::openTaskGrant(const std::string &taskId, Clock::time_point expiresAt)
{
    std::string token = newToken();
    const std::lock_guard lock(m_mutex);
    m_taskGrants[taskId] = Held{.digest = digestOf(token),
                                .grant = {.kind = Grant::Kind::task, .runId = std::nullopt, .taskId = taskId},
                                .expiresAt = expiresAt};
    return token;
}

void GrantStore::revokeTaskGrant(const std::string &taskId)
{
    const std::lock_guard lock(m_mutex);
    m_taskGrants.erase(taskId);
}

std::optional<GrantStore::Clock::time_point> GrantStore::taskGrantExpiry(const std::string &taskId) const
{
    const std::lock_guard lock(m_mutex);
    const auto it = m_taskGrants.find(taskId);
    return it == m_taskGrants.end() ? std::nullopt : it->second.expiresAt;
}

GrantStore::Clock::time_point GrantStore::now() const
{
    const std::lock_guard lock(m_mutex);
    return m_clock ? m_clock() : Clock::now();
}

void GrantStore::setClock(std::function<Clock::time_point()> clock)
{
    const std::lock_guard lock(m_mutex);
    m_clock = std::move(clock);
}

std::optional<Grant> GrantStore::authorize(std::string_view presented, Clock::time_point now) const
{
    if (presented.empty())
        return std::nullopt;
    const std::string digest = digestOf(presented);
    const std::lock_guard lock(m_mutex);
    std::optional<Grant> found;
    // Every grant is compared, matched or not, so the time taken says nothing.
    if (!m_directKey.empty() && same(digest, digestOf(m_directKey)))
        found = Grant{.kind = Grant::Kind::direct, .runId = std::nullopt, .taskId = std::nullopt};
    for (const auto &[_, held] : m_runGrants)
        if (same(digest, held.digest))
            found = held.grant;
    for (const auto &[_, held] : m_taskGrants)
        if (same(digest, held.digest) && (!held.expiresAt || now < *held.expiresAt))
            found = held.grant;
    for (const auto &[_, held] : m_chatGrants)
        if (same(digest, held.digest))
            found = held.grant;
    return found;
}

} // namespace quillmere::workspace
