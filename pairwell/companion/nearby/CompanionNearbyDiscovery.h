#pragma once

// How the nearby channel is found on the local network, as interfaces: the
// computer advertises its listener, the phone resolves the computer's name.
// platform/dnssd holds the Avahi backends and the fakes the tests use.

#include <QHostAddress>
#include <QObject>
#include <qcoro/qcorotask.h>

#include <memory>
#include <string>

namespace pairwell {

// One advertised service; withdrawn when destroyed.
class CompanionNearbyAdvertisement : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    // The name is registered on the network.
    void established();
    // The advertisement ended on its own: the name collided (it is never
    // replaced by another) or the daemon went away. Emitted at most once.
    void failed();
};

class CompanionNearbyAdvertiser
{
public:
    virtual ~CompanionNearbyAdvertiser() = default;
    // Advertises _quillmere._tcp under exactly `name` on `port`, in the
    // default domain, without a TXT record. Throws a pairwell::Error when it
    // cannot begin (no daemon).
    virtual std::unique_ptr<CompanionNearbyAdvertisement> advertise(const std::string &name, quint16 port) = 0;
};

struct CompanionNearbyEndpoint
{
    QHostAddress address;
    quint16 port = 0;
};

class CompanionNearbyResolver
{
public:
    virtual ~CompanionNearbyResolver() = default;
    // The address and port of the _quillmere._tcp service named exactly
    // `name` in "local."; throws a pairwell::Error when it is not found.
    virtual QCoro::Task<CompanionNearbyEndpoint> resolve(std::string name) = 0;
};

} // namespace pairwell
