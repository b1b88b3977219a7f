#pragma once

#include "pairwell/Error.h"
#include "pairwell/companion/nearby/CompanionNearbyDiscovery.h"
#include "platform/dnssd/AvahiQtPoll.h"

#include <QPointer>

#include <memory>
#include <string>
#include <vector>

struct AvahiClient;

namespace quillmere::platform {

// A failure of the Avahi daemon or of a name on the network, with Avahi's
// own words.
class ServiceDiscoveryError : public pairwell::Error
{
public:
    explicit ServiceDiscoveryError(int code) : m_code(code) {}
    int code() const { return m_code; }
    std::string description() const override;

private:
    int m_code;
};

class AvahiAdvertisement;

// One connection to the system's Avahi daemon over its D-Bus, on the Qt event
// loop. It connects on first use; when the daemon goes away every
// advertisement fails and the next use connects again.
class AvahiSession
{
public:
    AvahiSession();
    ~AvahiSession();
    AvahiSession(const AvahiSession &) = delete;
    AvahiSession &operator=(const AvahiSession &) = delete;

    // Throws ServiceDiscoveryError when the daemon is not running.
    AvahiClient *client();
    void track(AvahiAdvertisement *advertisement);
    // The daemon went away: every advertisement fails, and the next use
    // connects again.
    void lost();

private:
    // Shared with a client still to be freed once the session has gone.
    std::shared_ptr<AvahiQtPoll> m_poll = std::make_shared<AvahiQtPoll>();
    AvahiClient *m_client = nullptr;
    std::vector<QPointer<AvahiAdvertisement>> m_advertisements;
};

// The computer's name on the local network: _quillmere._tcp under exactly
// the given name. A collision is reported, never resolved by renaming: the
// phone looks up this one name.
class AvahiNearbyAdvertiser final : public pairwell::CompanionNearbyAdvertiser
{
public:
    std::unique_ptr<pairwell::CompanionNearbyAdvertisement> advertise(const std::string &name, quint16 port) override;

private:
    AvahiSession m_session;
};

// The phone's lookup of the computer's exact name in "local.".
class AvahiNearbyResolver final : public pairwell::CompanionNearbyResolver
{
public:
    QCoro::Task<pairwell::CompanionNearbyEndpoint> resolve(std::string name) override;

private:
    AvahiSession m_session;
};

} // namespace quillmere::platform
