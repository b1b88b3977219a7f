#include "ui/companion/HostPairing.h"

#include "pairwell/companion/pairing/CompanionHostPairingSession.h"

namespace quillmere::companion {

SessionHostPairing::SessionHostPairing(pairwell::CompanionHostPairingSession &session, QObject *parent)
    : HostPairing(parent), m_session(&session)
{
    for (auto signal :
         {&pairwell::CompanionHostPairingSession::enrollmentChanged,
          &pairwell::CompanionHostPairingSession::candidateChanged, &pairwell::CompanionHostPairingSession::codeChanged,
          &pairwell::CompanionHostPairingSession::expiresAtChanged})
        connect(&session, signal, this, &HostPairing::changed);
    connect(&session, &pairwell::CompanionHostPairingSession::syncingChanged, this, &HostPairing::changed);
    connect(&session, &QObject::destroyed, this, &HostPairing::changed);
}

pairwell::CompanionHostPairingSession &SessionHostPairing::live() const
{
    if (!m_session)
        throw HostPairingError("Pairing is not available right now. Try again in a moment.");
    return *m_session;
}

std::vector<Device> SessionHostPairing::devices() const
{
    return m_session ? m_session->devices() : std::vector<Device>{};
}

bool SessionHostPairing::syncing() const
{
    return m_session && m_session->syncing();
}

std::optional<std::string> SessionHostPairing::code() const
{
    return m_session ? m_session->code() : std::nullopt;
}

std::optional<pairwell::CompanionDate> SessionHostPairing::expiresAt() const
{
    return m_session ? m_session->expiresAt() : std::nullopt;
}

std::optional<std::string> SessionHostPairing::candidateName() const
{
    if (!m_session || !m_session->candidate())
        return std::nullopt;
    return m_session->candidate()->name;
}

std::optional<std::string> SessionHostPairing::verificationCode() const
{
    return m_session ? m_session->verificationCode() : std::nullopt;
}

void SessionHostPairing::offer()
{
    live().offer();
}

void SessionHostPairing::cancelOffer()
{
    if (m_session)
        m_session->cancelOffer();
}

void SessionHostPairing::revoke(const pairwell::Uuid &deviceID)
{
    live().revoke(deviceID);
}

QCoro::Task<> SessionHostPairing::refresh()
{
    QPointer<pairwell::CompanionHostPairingSession> session = &live();
    co_await session->refresh();
}

QCoro::Task<> SessionHostPairing::approve(std::set<CompanionCommandScope> scopes)
{
    QPointer<pairwell::CompanionHostPairingSession> session = &live();
    co_await session->approve(std::move(scopes));
}

QCoro::Task<> SessionHostPairing::decline()
{
    QPointer<pairwell::CompanionHostPairingSession> session = &live();
    co_await session->decline();
}

} // namespace quillmere::companion

#include "moc_HostPairing.cpp"
