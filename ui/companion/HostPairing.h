#pragma once

#include "pairwell/Error.h"
#include "pairwell/companion/core/CompanionDate.h"
#include "pairwell/companion/core/CompanionGrant.h"
#include "pairwell/companion/enrollment/CompanionDeviceRegistry.h"
#include "pairwell/companion/enrollment/CompanionEnrollmentProposal.h"
#include "pairwell/companion/pairing/CompanionHostPairingSession.h"
#include "pairwell/json/Uuid.h"

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quillmere::companion {

using Device = pairwell::CompanionDeviceRegistry::Device;
using pairwell::CompanionCommandScope;

// A failure of pairing on this computer, in the words the screens show.
class HostPairingError : public pairwell::Error
{
public:
    explicit HostPairingError(std::string sentence) : m_sentence(std::move(sentence)) {}
    std::string description() const override { return m_sentence; }

private:
    std::string m_sentence;
};

// What the pairing screens read of the host pairing session and ask of it.
// The screens redraw on `changed`; `SessionHostPairing` is the real session,
// tests hand in one they drive by hand.
class HostPairing : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual std::vector<Device> devices() const = 0;
    virtual bool syncing() const = 0;
    virtual std::optional<std::string> code() const = 0;
    virtual std::optional<pairwell::CompanionDate> expiresAt() const = 0;
    virtual std::optional<std::string> candidateName() const = 0;
    virtual std::optional<std::string> verificationCode() const = 0;

    // Throws when no invitation can be opened.
    virtual void offer() = 0;
    virtual void cancelOffer() = 0;
    // Throws when the revocation cannot be kept.
    virtual void revoke(const pairwell::Uuid &deviceID) = 0;
    virtual QCoro::Task<> refresh() = 0;
    virtual QCoro::Task<> approve(std::set<CompanionCommandScope> scopes) = 0;
    virtual QCoro::Task<> decline() = 0;

signals:
    void changed();
};

// The host pairing session of the phone companion, as the screens see it.
// Holds the session weakly: the companion may replace it.
class SessionHostPairing final : public HostPairing
{
    Q_OBJECT

public:
    explicit SessionHostPairing(pairwell::CompanionHostPairingSession &session, QObject *parent = nullptr);

    pairwell::CompanionHostPairingSession *session() const { return m_session; }

    std::vector<Device> devices() const override;
    bool syncing() const override;
    std::optional<std::string> code() const override;
    std::optional<pairwell::CompanionDate> expiresAt() const override;
    std::optional<std::string> candidateName() const override;
    std::optional<std::string> verificationCode() const override;
    void offer() override;
    void cancelOffer() override;
    void revoke(const pairwell::Uuid &deviceID) override;
    QCoro::Task<> refresh() override;
    QCoro::Task<> approve(std::set<CompanionCommandScope> scopes) override;
    QCoro::Task<> decline() override;

private:
    pairwell::CompanionHostPairingSession &live() const;

    QPointer<pairwell::CompanionHostPairingSession> m_session;
};

// Which of the optional permissions the host lets a new grant hold.
struct PairingFeatures
{
    bool questionAnswers = false;
    bool stopRequests = false;
    bool taskThreads = false;
    bool permissions = false;
    bool council = false;

    friend bool operator==(const PairingFeatures &, const PairingFeatures &) = default;
};

} // namespace quillmere::companion
