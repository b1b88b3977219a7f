#pragma once

#include "pairwell/companion/enrollment/CompanionCredentialStore.h"

#include <QDBusConnection>

#include <chrono>

namespace quillmere::platform {

// The credential vault's store on Linux: Secret Service items through
// QtKeychain, under the service and account names the vault chooses.
//
// Each call blocks until the keyring has answered: the vault's operations are
// synchronous by contract, and its callers (the pairing sessions) copy their
// state, save it and only then assign it. The QtKeychain jobs run one at a
// time on a thread of the store's own, never on the caller's event loop, so
// that no relay reply, timer or handler of the main thread runs between the
// copy and the assignment; one such thread serves the whole process. A job
// that does not answer in time is reported as unavailable and left to finish
// (and delete itself) later on that thread.
//
// It never prompts. Before each call it asks the Secret Service whether the
// default collection exists and is unlocked; a locked, missing or unreachable
// keyring is a status, never an unlock dialog, and there is no plaintext
// fallback. Items live in the local keyring only; the Secret Service
// synchronises nothing.
class SecretServiceCredentialStore : public pairwell::CompanionCredentialStore
{
public:
    explicit SecretServiceCredentialStore(QDBusConnection bus = QDBusConnection::sessionBus(),
                                          std::chrono::milliseconds timeout = std::chrono::seconds(10));

    ReadResult read(std::string_view service, std::string_view account) override;
    std::int32_t update(std::string_view service, std::string_view account, std::string_view data) override;
    std::int32_t add(std::string_view service, std::string_view account, std::string_view data) override;
    std::int32_t remove(std::string_view service, std::string_view account) override;

private:
    class Worker;

    std::int32_t availability() const;
    ReadResult readUnchecked(std::string_view service, std::string_view account);
    std::int32_t write(std::string_view service, std::string_view account, std::string_view data);

    QDBusConnection m_bus;
    std::chrono::milliseconds m_timeout;
    Worker *m_worker;
};

} // namespace quillmere::platform
