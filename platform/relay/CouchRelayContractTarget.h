#pragma once

#include "pairwell/companion/cloud/RelayContract.h"
#include "platform/relay/CouchAdministration.h"

namespace quillmere::relay {

// A database of a CouchDB server, set up as the relay's, as the contract's
// target: the computer's and a phone's users connect to it, and the
// administrator recreates it.
class CouchRelayContractTarget : public pairwell::RelayContractTarget
{
public:
    struct Users
    {
        std::string computer;
        std::string computerPassword;
        std::string phone;
        std::string phonePassword;
    };

    CouchRelayContractTarget(std::string server, std::string database, RelayAdministrator administrator, Users users,
                             std::optional<pairwell::crypto::Sha256Digest> pin, std::filesystem::path temporaryFolder);

    std::shared_ptr<pairwell::RelayDatabase> computer(int feedPageSize) override;
    std::shared_ptr<pairwell::RelayDatabase> phone() override;
    std::shared_ptr<pairwell::RelayDatabase> wrongPassword() override;
    QCoro::Task<> recreate() override;

private:
    std::shared_ptr<CouchRelayDatabase> connect(const std::string &user, const std::string &password,
                                                int feedPageSize) const;

    std::string m_server;
    std::string m_database;
    RelayAdministrator m_administrator;
    Users m_users;
    std::optional<pairwell::crypto::Sha256Digest> m_pin;
    std::filesystem::path m_temporaryFolder;
};

} // namespace quillmere::relay
