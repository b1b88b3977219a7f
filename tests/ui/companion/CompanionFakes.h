#pragma once

#include "pairwell/companion/nearby/CompanionNearbyClock.h"
#include "ui/companion/HostPairing.h"
#include "ui/companion/PhoneCompanionSettings.h"

#include <QCoreApplication>
#include <QPointer>

#include <chrono>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>

namespace quillmere::companion::test {

// A clock that moves only when told to.
class ManualClock final : public pairwell::CompanionNearbyClock
{
public:
    pairwell::CompanionDate now() const override { return m_now; }
    void after(std::chrono::milliseconds delay, QObject *context, std::function<void()> callback) override
    {
        m_due.emplace(m_elapsed + delay, Due{QPointer<QObject>(context), std::move(callback)});
    }
    void advance(std::chrono::milliseconds by)
    {
        const auto until = m_elapsed + by;
        while (!m_due.empty() && m_due.begin()->first <= until) {
            auto node = m_due.extract(m_due.begin());
            m_now = m_now.addingSeconds(std::chrono::duration<double>(node.key() - m_elapsed).count());
            m_elapsed = node.key();
            if (node.mapped().context)
                node.mapped().callback();
            QCoreApplication::processEvents();
        }
        m_now = m_now.addingSeconds(std::chrono::duration<double>(until - m_elapsed).count());
        m_elapsed = until;
    }
    std::size_t pending() const { return m_due.size(); }

private:
    struct Due
    {
        QPointer<QObject> context;
        std::function<void()> callback;
    };
    pairwell::CompanionDate m_now{800'000'000};
    std::chrono::milliseconds m_elapsed{0};
    std::multimap<std::chrono::milliseconds, Due> m_due;
};

inline Device device(const std::string &name, std::set<CompanionCommandScope> scopes = {CompanionCommandScope::message})
{
    Device d;
    d.name = name;
    d.grant.deviceID = pairwell::Uuid::generate();
    d.grant.scopes = std::move(scopes);
    return d;
}

// A pairing session driven by hand; each call is counted, and any may be made
// to fail with a message.
class FakePairing final : public HostPairing
{
public:
    explicit FakePairing(ManualClock &clock) : m_clock(clock) {}

    std::vector<Device> list;
    bool busy = false;
    std::optional<std::string> openCode;
    std::optional<pairwell::CompanionDate> expiry;
    std::optional<std::string> candidate;
    std::optional<std::string> digits;
    std::optional<std::string> offerFailure, revokeFailure, refreshFailure, approveFailure, declineFailure;
    int offers = 0, cancels = 0, refreshes = 0, declines = 0;
    std::vector<pairwell::Uuid> revoked;
    std::vector<std::set<CompanionCommandScope>> approvals;

    std::vector<Device> devices() const override { return list; }
    bool syncing() const override { return busy; }
    std::optional<std::string> code() const override { return openCode; }
    std::optional<pairwell::CompanionDate> expiresAt() const override { return expiry; }
    std::optional<std::string> candidateName() const override { return candidate; }
    std::optional<std::string> verificationCode() const override { return digits; }

    // A library's own exception instead, whose text is not for the user.
    bool foreignFailures = false;
    void fail(const std::string &text) const
    {
        if (foreignFailures)
            throw std::runtime_error(text);
        throw HostPairingError(text);
    }

    void offer() override
    {
        ++offers;
        if (offerFailure)
            fail(*offerFailure);
        openCode = "quillmere-pair:" + std::to_string(offers) + ":Zm9vYmFyYmF6cXV4";
        expiry = m_clock.now().addingSeconds(300);
        candidate.reset();
        digits.reset();
        emit changed();
    }
    void cancelOffer() override
    {
        ++cancels;
        openCode.reset();
        expiry.reset();
        candidate.reset();
        digits.reset();
        emit changed();
    }
    void revoke(const pairwell::Uuid &id) override
    {
        if (revokeFailure)
            fail(*revokeFailure);
        revoked.push_back(id);
    }
    QCoro::Task<> refresh() override
    {
        ++refreshes;
        if (refreshFailure)
            fail(*refreshFailure);
        co_return;
    }
    QCoro::Task<> approve(std::set<CompanionCommandScope> scopes) override
    {
        approvals.push_back(scopes);
        if (approveFailure)
            fail(*approveFailure);
        openCode.reset();
        expiry.reset();
        candidate.reset();
        digits.reset();
        emit changed();
        co_return;
    }
    QCoro::Task<> decline() override
    {
        ++declines;
        if (declineFailure)
            fail(*declineFailure);
        candidate.reset();
        digits.reset();
        emit changed();
        co_return;
    }

    // A phone answers the open invitation.
    void answer(const std::string &name, const std::string &code = "482913")
    {
        candidate = name;
        digits = code;
        emit changed();
    }
    void setBusy(bool b)
    {
        busy = b;
        emit changed();
    }

private:
    ManualClock &m_clock;
};

// The phone companion as the section sees it, set by hand.
class FakePhone final : public PhoneSyncSource
{
public:
    std::optional<QString> failure;
    std::optional<QDateTime> last;
    bool running = false;
    HostPairing *session = nullptr;
    std::optional<QString> noPairing;
    std::optional<bool> nearbyOff;
    bool development = false;
    bool nearbyOffered = true;
    PairingFeatures features;
    bool ready = true;
    bool defaults = true;
    int syncs = 0;
    std::vector<bool> nearbyWrites;
    RelayOperations *relay = nullptr;

    std::optional<QString> error() const override { return failure; }
    std::optional<QDateTime> lastSync() const override { return last; }
    bool syncing() const override { return running; }
    HostPairing *pairing() const override { return session; }
    std::optional<QString> pairingError() const override { return noPairing; }
    std::optional<bool> nearbyDisabled() const override { return nearbyOff; }
    bool usesDevelopmentRelay() const override { return development; }
    bool offersNearby() const override { return nearbyOffered; }
    PairingFeatures pairingFeatures() const override { return features; }
    bool serviceReady() const override { return ready; }
    bool hasDefaults() const override { return defaults; }
    RelayOperations *relayOperations() const override { return relay; }
    void sync() override { ++syncs; }
    void setNearby(bool enabled) override
    {
        nearbyWrites.push_back(enabled);
        nearbyOff = enabled ? std::nullopt : std::optional<bool>(true);
        emit changed();
    }
};

} // namespace quillmere::companion::test
