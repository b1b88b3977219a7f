#include "platform/dnssd/AvahiServiceDiscovery.h"

#include "pairwell/companion/nearby/CompanionNearbyIdentity.h"

#include <QTimer>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/error.h>
#include <coroutine>
#include <net/if.h>
#include <optional>

namespace quillmere::platform {

namespace {

const std::string kServiceType(pairwell::nearby::kServiceType);

void clientChanged(AvahiClient *client, AvahiClientState state, void *session)
{
    if (state == AVAHI_CLIENT_FAILURE && client)
        static_cast<AvahiSession *>(session)->lost();
}

} // namespace

// Withdrawn when destroyed; fails at most once.
class AvahiAdvertisement final : public pairwell::CompanionNearbyAdvertisement
{
public:
    ~AvahiAdvertisement() override { forget(); }

    void attach(AvahiEntryGroup *group) { m_group = group; }

    static void changed(AvahiEntryGroup *, AvahiEntryGroupState state, void *self)
    {
        auto *advertisement = static_cast<AvahiAdvertisement *>(self);
        if (state == AVAHI_ENTRY_GROUP_ESTABLISHED)
            emit advertisement->established();
        else if (state == AVAHI_ENTRY_GROUP_COLLISION || state == AVAHI_ENTRY_GROUP_FAILURE)
            advertisement->fail();
    }

    // The daemon went: its client frees the group.
    void lost()
    {
        m_group = nullptr;
        fail();
    }

private:
    void forget()
    {
        if (m_group)
            avahi_entry_group_free(m_group);
        m_group = nullptr;
    }
    void fail()
    {
        if (m_failed)
            return;
        m_failed = true;
        emit failed();
    }

    AvahiEntryGroup *m_group = nullptr;
    bool m_failed = false;
};

std::string ServiceDiscoveryError::description() const
{
    return avahi_strerror(m_code);
}

AvahiSession::AvahiSession() = default;

AvahiSession::~AvahiSession()
{
    // Groups left over belong to the client, which frees them with itself.
    for (const auto &advertisement : m_advertisements)
        if (advertisement)
            advertisement->lost();
    if (m_client)
        avahi_client_free(m_client);
}

AvahiClient *AvahiSession::client()
{
    if (m_client)
        return m_client;
    int error = 0;
    // Without AVAHI_CLIENT_NO_FAIL: a daemon that is not running is a
    // failure now, not a wait.
    m_client = avahi_client_new(m_poll->poll(), static_cast<AvahiClientFlags>(0), &clientChanged, this, &error);
    if (!m_client)
        throw ServiceDiscoveryError(error);
    return m_client;
}

void AvahiSession::track(AvahiAdvertisement *advertisement)
{
    std::erase_if(m_advertisements, [](const QPointer<AvahiAdvertisement> &a) { return a.isNull(); });
    m_advertisements.emplace_back(advertisement);
}

void AvahiSession::lost()
{
    for (const auto &advertisement : std::exchange(m_advertisements, {}))
        if (advertisement)
            advertisement->lost();
    // Not inside the client's own callback, which goes on using the client.
    QTimer::singleShot(0, [client = std::exchange(m_client, nullptr), poll = m_poll] {
        avahi_client_free(client);
        (void)poll;
    });
}

std::unique_ptr<pairwell::CompanionNearbyAdvertisement> AvahiNearbyAdvertiser::advertise(const std::string &name,
                                                                                         quint16 port)
{
    AvahiClient *client = m_session.client();
    auto advertisement = std::make_unique<AvahiAdvertisement>();
    AvahiEntryGroup *group = avahi_entry_group_new(client, &AvahiAdvertisement::changed, advertisement.get());
    if (!group)
        throw ServiceDiscoveryError(avahi_client_errno(client));
    advertisement->attach(group);
    const int added = avahi_entry_group_add_service_strlst(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                           static_cast<AvahiPublishFlags>(0), name.c_str(),
                                                           kServiceType.c_str(), nullptr, nullptr, port, nullptr);
    if (added < 0)
        throw ServiceDiscoveryError(added); // a name taken on this computer already collides here
    const int committed = avahi_entry_group_commit(group);
    if (committed < 0)
        throw ServiceDiscoveryError(committed);
    m_session.track(advertisement.get());
    return advertisement;
}

namespace {

// The resolver's one callback; the waiting coroutine is resumed from the
// event loop.
struct Resolution
{
    std::optional<pairwell::CompanionNearbyEndpoint> endpoint;
    int error = AVAHI_OK;
    bool done = false;
    std::coroutine_handle<> waiter;

    // By reference: QCoro's tasks await a copy of what they are given.
    struct Wait
    {
        Resolution &resolution;
        bool await_ready() const noexcept { return resolution.done; }
        void await_suspend(std::coroutine_handle<> handle) { resolution.waiter = handle; }
        void await_resume() const noexcept {}
    };

    static void found(AvahiServiceResolver *resolver, AvahiIfIndex interface, AvahiProtocol, AvahiResolverEvent event,
                      const char *, const char *, const char *, const char *, const AvahiAddress *address,
                      uint16_t port, AvahiStringList *, AvahiLookupResultFlags, void *self)
    {
        auto *r = static_cast<Resolution *>(self);
        if (event == AVAHI_RESOLVER_FOUND && address) {
            char text[AVAHI_ADDRESS_STR_MAX] = {};
            avahi_address_snprint(text, sizeof text, address);
            QHostAddress host(QString::fromLatin1(text));
            char scope[IF_NAMESIZE] = {};
            if (address->proto == AVAHI_PROTO_INET6 && interface > 0 && if_indextoname(interface, scope))
                host.setScopeId(QString::fromLatin1(scope));
            r->endpoint = pairwell::CompanionNearbyEndpoint{.address = host, .port = port};
        } else {
            r->error = avahi_client_errno(avahi_service_resolver_get_client(resolver));
            if (r->error == AVAHI_OK)
                r->error = AVAHI_ERR_NOT_FOUND;
        }
        avahi_service_resolver_free(resolver);
        r->done = true;
        if (r->waiter)
            QTimer::singleShot(0, [handle = std::exchange(r->waiter, nullptr)] { handle.resume(); });
    }
};

} // namespace

QCoro::Task<pairwell::CompanionNearbyEndpoint> AvahiNearbyResolver::resolve(std::string name)
{
    Resolution resolution;
    if (!avahi_service_resolver_new(m_session.client(), AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, name.c_str(),
                                    kServiceType.c_str(), "local", AVAHI_PROTO_UNSPEC, static_cast<AvahiLookupFlags>(0),
                                    &Resolution::found, &resolution))
        throw ServiceDiscoveryError(avahi_client_errno(m_session.client()));
    Resolution::Wait resolved{resolution};
    co_await resolved;
    if (!resolution.endpoint)
        throw ServiceDiscoveryError(resolution.error);
    co_return *resolution.endpoint;
}

} // namespace quillmere::platform
