#pragma once

#include "pairwell/companion/nearby/CompanionNearbyDiscovery.h"

#include <map>
#include <memory>
#include <string>

namespace quillmere::platform {

// The local network as the tests see it, without a daemon: a name
// advertised here resolves to 127.0.0.1 and its port. Like Avahi, a name
// already taken makes the second advertisement fail (it is never renamed), a
// withdrawn name resolves no more, and with `daemonRunning` false nothing
// can be advertised or resolved.
class FakeServiceDirectory final : public pairwell::CompanionNearbyAdvertiser, public pairwell::CompanionNearbyResolver
{
public:
    std::unique_ptr<pairwell::CompanionNearbyAdvertisement> advertise(const std::string &name, quint16 port) override;
    QCoro::Task<pairwell::CompanionNearbyEndpoint> resolve(std::string name) override;

    // The names advertised now, with their ports.
    const std::map<std::string, quint16> &names() const { return m_names; }

    bool daemonRunning = true;

private:
    friend class FakeAdvertisement;
    std::map<std::string, quint16> m_names;
};

} // namespace quillmere::platform
