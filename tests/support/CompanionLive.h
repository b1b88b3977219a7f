#pragma once

// The phone link end to end in one process: the real workspace service in a
// temporary profile (the fake agent on its PATH), PouchDB Server on
// 127.0.0.1, a PhoneCompanion on the model's own service client, and the
// phone's end (a phone-user CompanionCloud and, once paired, a
// CompanionDevicePairingSession). Rounds are driven by hand. Shared by the
// end-to-end test and the companion benchmarks.

#include "companion-host/PhoneCompanion.h"
#include "pairwell/companion/cloud/CompanionCloud.h"
#include "pairwell/companion/cloud/SealedRelayDatabase.h"
#include "pairwell/companion/nearby/CompanionNearbyClock.h"
#include "pairwell/companion/pairing/CompanionDevicePairingSession.h"
#include "pairwell/companion/phone/PhoneRequest.h"
#include "pairwell/companion/phone/PhoneSnapshot.h"
#include "platform/dnssd/FakeServiceDiscovery.h"
#include "tests/support/LiveWorkspace.h"
#include "tests/support/RelayTestServer.h"
#include "tests/support/Wait.h"
#include "tests/support/fake-agent/FakeAgent.h"

#include <QElapsedTimer>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillmere::test {

// Runs a task on the event loop to its end and gives its value, or throws
// its failure (or a timeout): a companion round takes a while.
template <class T>
T settle(QCoro::Task<T> task, int milliseconds = 120000,
         const std::source_location &where = std::source_location::current())
{
    return await(std::move(task), milliseconds, where);
}
inline void settle(QCoro::Task<> task, int milliseconds = 120000,
                   const std::source_location &where = std::source_location::current())
{
    await(std::move(task), milliseconds, where);
}

// The system's clock shifted by a number of seconds, moved by hand; delays
// run on the system's own.
class ShiftedClock final : public pairwell::CompanionNearbyClock
{
public:
    pairwell::CompanionDate now() const override { return m_system->now().addingSeconds(shift); }
    void after(std::chrono::milliseconds delay, QObject *context, std::function<void()> callback) override
    {
        m_system->after(delay, context, std::move(callback));
    }
    double shift = 0;

private:
    std::shared_ptr<pairwell::CompanionNearbyClock> m_system = pairwell::CompanionNearbyClock::system();
};

// A relay database that adds the wall time spent in its calls to `spent`.
class TimedRelayDatabase final : public pairwell::RelayDatabase
{
public:
    explicit TimedRelayDatabase(std::shared_ptr<pairwell::RelayDatabase> inner) : m_inner(std::move(inner)) {}

    bool hasCapability() const override { return m_inner->hasCapability(); }
    std::optional<std::string> writerName() const override { return m_inner->writerName(); }
    QCoro::Task<pairwell::RelayAccountStatus> accountStatus() override
    {
        const Span span(*this);
        co_return co_await m_inner->accountStatus();
    }
    QCoro::Task<std::string> userRecordName() override
    {
        const Span span(*this);
        co_return co_await m_inner->userRecordName();
    }
    QCoro::Task<> lookUpZone() override
    {
        const Span span(*this);
        co_await m_inner->lookUpZone();
    }
    QCoro::Task<> saveZone() override
    {
        const Span span(*this);
        co_await m_inner->saveZone();
    }
    QCoro::Task<std::optional<pairwell::RelayRecord>> fetch(std::string name, std::vector<std::string> keys,
                                                            std::int64_t limit) override
    {
        const Span span(*this);
        co_return co_await m_inner->fetch(std::move(name), std::move(keys), limit);
    }
    QCoro::Task<> save(pairwell::RelayRecord record) override
    {
        const Span span(*this);
        if (beforeSave)
            beforeSave(record);
        co_await m_inner->save(std::move(record));
    }
    QCoro::Task<> remove(std::string name) override
    {
        const Span span(*this);
        co_await m_inner->remove(std::move(name));
    }
    QCoro::Task<pairwell::RelayChangePage> changes(std::optional<std::string> token,
                                                   std::vector<std::string> keys) override
    {
        const Span span(*this);
        co_return co_await m_inner->changes(std::move(token), std::move(keys));
    }
    QCoro::Task<pairwell::RelayQueryPage> query(pairwell::RelayQuery query, std::optional<std::string> cursor) override
    {
        const Span span(*this);
        co_return co_await m_inner->query(std::move(query), std::move(cursor));
    }

    std::chrono::nanoseconds spent{0};
    int calls = 0;
    // Sees each record before it is saved; a test refuses a save by throwing.
    std::function<void(const pairwell::RelayRecord &)> beforeSave;

private:
    // Calls of one round run one after another, so the spans do not overlap.
    struct Span
    {
        explicit Span(TimedRelayDatabase &owner) : owner(owner)
        {
            timer.start();
            ++owner.calls;
        }
        ~Span() { owner.spent += std::chrono::nanoseconds(timer.nsecsElapsed()); }
        TimedRelayDatabase &owner;
        QElapsedTimer timer;
    };

    std::shared_ptr<pairwell::RelayDatabase> m_inner;
};

class CompanionLive
{
public:
    // Starts the service with `agent` on its PATH and binds both ends to a
    // new database of `server`. The paired features are switched on for the
    // companion's development profile; nearby is off (the relay road only).
    CompanionLive(RelayTestServer &server, const FakeAgent &agent);
    ~CompanionLive();
    CompanionLive(const CompanionLive &) = delete;
    CompanionLive &operator=(const CompanionLive &) = delete;

    Service &service() const { return live->model->store().service(); }
    const pairwell::Uuid &workspaceID() const { return companion->identity().workspaceID; }
    // One sync round of the companion, awaited.
    void round();

    // The phone's side of the relay.
    pairwell::PhoneRequest submit(pairwell::PhoneRequest::Action action);
    std::optional<pairwell::PhoneReceipt> receipt(const pairwell::PhoneRequest &request);
    // The snapshot the computer last published.
    pairwell::PhoneSnapshot snapshot();
    const pairwell::PhoneTask *task(const pairwell::PhoneSnapshot &snapshot, const std::string &id) const;

    // Pairs the phone through the companion's host session with every scope.
    void pair(const std::string &deviceName = "Test phone");
    // The computer's receipt of a command, when it sent one.
    std::optional<pairwell::CompanionControlRecord> receiptRecord(const pairwell::Uuid &commandID);

    // The relay as a party on the server sees it: sealed fields, no keys,
    // every record writable.
    std::shared_ptr<relay::CouchRelayDatabase> rawRelay() const;

    RelayTestServer &server;
    std::string database;
    // The nearby listener's names; the companion listens on 127.0.0.1 only.
    platform::FakeServiceDirectory directory;
    // The computer's relay: the server's connection inside the seal, each
    // timed (the seal's own time is the outer's less the inner's).
    std::shared_ptr<TimedRelayDatabase> computerServer;
    std::shared_ptr<TimedRelayDatabase> computerRelay;
    std::unique_ptr<LiveWorkspace> live;
    std::shared_ptr<ShiftedClock> computerClock = std::make_shared<ShiftedClock>();
    std::shared_ptr<ShiftedClock> phoneClock = std::make_shared<ShiftedClock>();
    std::unique_ptr<PhoneCompanion> companion;
    std::shared_ptr<pairwell::CompanionCloud> phoneCloud;
    std::unique_ptr<pairwell::CompanionDevicePairingSession> phone;

private:
    std::shared_ptr<pairwell::SealedRelayDatabase> sealed(const char *user, const char *password,
                                                          pairwell::SealedRelayDatabase::Role role) const;

    pairwell::Uuid m_relayAccount = pairwell::Uuid::generate();
    pairwell::RelayKey m_key;
    std::vector<std::pair<QByteArray, QByteArray>> m_savedSwitches;
};

} // namespace quillmere::test
