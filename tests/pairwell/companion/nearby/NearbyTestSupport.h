#pragma once

// The loopback fixture of the nearby tests: a clock moved by hand, the three
// ends' identities, and records to send.

#include "pairwell/companion/nearby/CompanionNearbyChannel.h"
#include "pairwell/companion/nearby/CompanionNearbyClock.h"
#include "pairwell/companion/nearby/CompanionNearbyIdentity.h"
#include "tests/pairwell/companion/enrollment/EnrollmentFixtures.h"
#include "tests/support/Wait.h"

#include <QPointer>

#include <map>

namespace pairwell::test {

// A clock that moves only when told to; it starts at the real date, so
// certificates made now are valid on it.
class ManualNearbyClock final : public CompanionNearbyClock
{
public:
    CompanionDate now() const override { return m_now; }
    void after(std::chrono::milliseconds delay, QObject *context, std::function<void()> callback) override
    {
        m_due.emplace(m_elapsed + delay, Due{QPointer<QObject>(context), std::move(callback)});
    }
    // Moves time on, running every call that falls due, in order.
    void advance(std::chrono::milliseconds by)
    {
        const auto until = m_elapsed + by;
        while (!m_due.empty() && m_due.begin()->first <= until) {
            auto node = m_due.extract(m_due.begin());
            m_now = m_now.addingSeconds(std::chrono::duration<double>(node.key() - m_elapsed).count());
            m_elapsed = node.key();
            if (node.mapped().context)
                node.mapped().callback();
        }
        m_now = m_now.addingSeconds(std::chrono::duration<double>(until - m_elapsed).count());
        m_elapsed = until;
    }
    // Moves time on to exactly `when`, running what falls due on the way.
    void advanceTo(CompanionDate when)
    {
        advance(std::chrono::milliseconds(static_cast<std::int64_t>(when.secondsSince(m_now) * 1000)));
        m_now = when;
    }

private:
    struct Due
    {
        QPointer<QObject> context;
        std::function<void()> callback;
    };
    CompanionDate m_now = CompanionDate::now();
    std::chrono::milliseconds m_elapsed{0};
    std::multimap<std::chrono::milliseconds, Due> m_due;
};

inline const Uuid kDeviceA = *Uuid::parse("0A0A0A0A-0000-4000-8000-00000000000A");
inline const Uuid kDeviceB = *Uuid::parse("0B0B0B0B-0000-4000-8000-00000000000B");

inline CompanionNearbyIdentity hostIdentity(CompanionDate now = CompanionDate::now())
{
    return {json::Bytes(32, 0x11), kWorkspace, CompanionNearbyRole::host, now};
}

inline CompanionNearbyIdentity phoneIdentity(std::uint8_t seed, CompanionDate now = CompanionDate::now())
{
    return {json::Bytes(32, seed), kWorkspace, CompanionNearbyRole::companion, now};
}

// A command record of `device`, valid for a minute from `now`, whose body
// holds `size` bytes.
inline CompanionControlRecord recordOf(const Uuid &device, CompanionDate now, std::size_t size = 16)
{
    return CompanionControlRecord{.id = Uuid::generate(),
                                  .workspaceID = kWorkspace,
                                  .deviceID = device,
                                  .kind = CompanionControlKind::command,
                                  .createdAt = now,
                                  .expiresAt = now.addingSeconds(60),
                                  .body = json::Bytes(size, 'x')};
}

// Runs a task to its end and gives its result, or throws its failure.
template <class T> T result(QCoro::Task<T> task, const std::source_location &where = std::source_location::current())
{
    return quillmere::test::await(std::move(task), quillmere::test::kProcessAnswerMs, where);
}

// The code of the CompanionNearbyError a task failed with; none when it
// succeeded or failed otherwise.
template <class T> std::optional<CompanionNearbyError::Code> nearbyFailure(QCoro::Task<T> task)
{
    try {
        result(std::move(task));
    } catch (const CompanionNearbyError &e) {
        return e.code();
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace pairwell::test
