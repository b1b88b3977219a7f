#include "platform/dnssd/FakeServiceDiscovery.h"

#include "platform/dnssd/AvahiServiceDiscovery.h"

#include <QPointer>
#include <QTimer>

#include <avahi-common/error.h>

namespace quillmere::platform {

class FakeAdvertisement final : public pairwell::CompanionNearbyAdvertisement
{
public:
    FakeAdvertisement(FakeServiceDirectory &directory, std::string name, quint16 port)
        : m_directory(directory), m_name(std::move(name))
    {
        // As from the daemon: the outcome arrives from the event loop.
        const bool taken = m_directory.m_names.contains(m_name);
        if (!taken)
            m_directory.m_names.emplace(m_name, port);
        m_owner = !taken;
        QTimer::singleShot(0, this, [this, taken] {
            if (taken)
                emit failed();
            else
                emit established();
        });
    }
    ~FakeAdvertisement() override
    {
        if (m_owner)
            m_directory.m_names.erase(m_name);
    }

private:
    FakeServiceDirectory &m_directory;
    std::string m_name;
    bool m_owner = false;
};

std::unique_ptr<pairwell::CompanionNearbyAdvertisement> FakeServiceDirectory::advertise(const std::string &name,
                                                                                        quint16 port)
{
    if (!daemonRunning)
        throw ServiceDiscoveryError(AVAHI_ERR_NO_DAEMON);
    return std::make_unique<FakeAdvertisement>(*this, name, port);
}

QCoro::Task<pairwell::CompanionNearbyEndpoint> FakeServiceDirectory::resolve(std::string name)
{
    if (!daemonRunning)
        throw ServiceDiscoveryError(AVAHI_ERR_NO_DAEMON);
    const auto found = m_names.find(name);
    if (found == m_names.end())
        throw ServiceDiscoveryError(AVAHI_ERR_TIMEOUT);
    co_return pairwell::CompanionNearbyEndpoint{.address = QHostAddress(QHostAddress::LocalHost),
                                                .port = found->second};
}

} // namespace quillmere::platform
