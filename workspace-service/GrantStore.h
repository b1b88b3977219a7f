#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::workspace {

// Who a presented bearer token speaks for.
struct Grant
{
    enum class Kind {
        direct, // the connection key agent clients are configured with: the whole workspace
        run,    // one agent run started by the service, for as long as it runs
        task,   // one task only, until it expires or is revoked
        chat,   // one agent chat request: the whole workspace while it runs
    };
    Kind kind = Kind::direct;
    std::optional<std::string> runId;
    std::optional<std::string> taskId; // a task grant sees this task and nothing else
    std::optional<std::string> chatKey = std::nullopt; // the chat request a chat grant speaks for

    friend bool operator==(const Grant &, const Grant &) = default;
};

// The one store of the local agent connection's grants, shared by the
// service's thread (which mints and revokes) and the server's (which checks).
// Only the direct key is kept in the clear, because its file must hold it;
// run and task tokens are kept as digests.
class GrantStore
{
public:
    using Clock = std::chrono::system_clock;

    void setDirectKey(std::string key);
    std::string directKey() const;
    // A new direct key. The old one, and every task grant, stop working;
    // run grants stay: a working agent must not lose the workspace.
    std::string resetDirectKey();

    // A token for one run; replaces any earlier token of the run.
    std::string mintRunGrant(const std::string &runId, const std::string &taskId);
    void revokeRunGrant(const std::string &runId);

    // A token for one chat request; replaces any earlier token of the request.
    std::string mintChatGrant(const std::string &requestKey);
    void revokeChatGrant(const std::string &requestKey);

    // A token for one task, valid until `expiresAt`; replaces the task's grant.
    std::string openTaskGrant(const std::string &taskId, Clock::time_point expiresAt);
    void revokeTaskGrant(const std::string &taskId);
    std::optional<Clock::time_point> taskGrantExpiry(const std::string &taskId) const;

    // The grant a presented token holds, compared in constant time; none for
    // an unknown, revoked or expired token.
    std::optional<Grant> authorize(std::string_view presented, Clock::time_point now) const;
    std::optional<Grant> authorize(std::string_view presented) const { return authorize(presented, now()); }

    // The time task grants are measured against; tests move it on.
    Clock::time_point now() const;
    void setClock(std::function<Clock::time_point()> clock);

    // 256 random bits as 64 lower-case hex digits.
    static std::string newToken();

private:
    struct Held
    {
        std::string digest;
        Grant grant;
        std::optional<Clock::time_point> expiresAt;
    };

    mutable std::mutex m_mutex;
    std::function<Clock::time_point()> m_clock;
    std::string m_directKey;
    std::map<std::string, Held> m_runGrants;  // by run id
    std::map<std::string, Held> m_taskGrants; // by task id
    std::map<std::string, Held> m_chatGrants; // by request key
};

} // namespace quillmere::workspace
