#include "platform/relay/CouchRelayContractTarget.h"

namespace quillmere::relay {

CouchRelayContractTarget::CouchRelayContractTarget(std::string server, std::string database,
                                                   RelayAdministrator administrator, Users users,
                                                   std::optional<pairwell::crypto::Sha256Digest> pin,
                                                   std::filesystem::path temporaryFolder)
    : m_server(std::move(server)), m_database(std::move(database)), m_administrator(std::move(administrator)),
      m_users(std::move(users)), m_pin(pin), m_temporaryFolder(std::move(temporaryFolder))
{
}

std::shared_ptr<CouchRelayDatabase>
CouchRelayContractTarget::connect(const std::string &user, const std::string &password, int feedPageSize) const
{
    return std::make_shared<CouchRelayDatabase>(CouchConnection{.server = QUrl(QString::fromStdString(m_server)),
                                                                .database = QString::fromStdString(m_database),
                                                                .user = QString::fromStdString(user),
                                                                .password = QString::fromStdString(password),
                                                                .certificatePin = m_pin,
                                                                .feedPageSize = feedPageSize,
                                                                .timeout = std::chrono::seconds(30)},
                                                m_temporaryFolder);
}

std::shared_ptr<pairwell::RelayDatabase> CouchRelayContractTarget::computer(int feedPageSize)
{
    return connect(m_users.computer, m_users.computerPassword, feedPageSize);
}

std::shared_ptr<pairwell::RelayDatabase> CouchRelayContractTarget::phone()
{
    return connect(m_users.phone, m_users.phonePassword, 500);
}

std::shared_ptr<pairwell::RelayDatabase> CouchRelayContractTarget::wrongPassword()
{
    return connect(m_users.computer, m_users.computerPassword + "-wrong", 500);
}

QCoro::Task<> CouchRelayContractTarget::recreate()
{
    const auto admin = administratorConnection(m_server, m_database, m_administrator, m_pin, m_temporaryFolder);
    co_await dropRelayDatabase(admin, m_database);
    std::vector<std::string> members{m_users.computer, m_users.phone};
    co_await prepareRelayDatabase(admin, m_database, std::move(members));
}

} // namespace quillmere::relay
