#pragma once

// PouchDB Server from tests/relay-server, in memory, on a port of 127.0.0.1
// that the system picks (tests/relay-server/serve.js): the relay server of
// the relay tests and benchmarks. Its output is discarded; it is stopped by
// its own process handle.

#include "platform/relay/CouchAdministration.h"

#include <QProcess>
#include <QTemporaryDir>

#include <filesystem>
#include <memory>
#include <string>

namespace quillmere::test {

class RelayTestServer
{
public:
    // The users every database made here lets in.
    static constexpr const char *kComputer = "computer";
    static constexpr const char *kComputerPassword = "computer-password";
    static constexpr const char *kPhone = "phone";
    static constexpr const char *kPhonePassword = "phone-password";

    RelayTestServer() = default;
    RelayTestServer(const RelayTestServer &) = delete;
    RelayTestServer &operator=(const RelayTestServer &) = delete;
    ~RelayTestServer();

    // Starts the server, makes its administrator and the two users; gives
    // what went wrong, or an empty text.
    std::string start();
    void stop();

    const std::string &url() const { return m_url; }
    const relay::RelayAdministrator &administrator() const { return m_administrator; }
    std::filesystem::path temporaryFolder() const { return m_folder.path().toStdString(); }

    // A new database set up as the relay's: members, guard and index.
    std::string newDatabase();
    std::shared_ptr<relay::CouchRelayDatabase> connect(const std::string &database, const std::string &user,
                                                       const std::string &password, int feedPageSize = 500) const;
    std::shared_ptr<relay::CouchRelayDatabase> administratorConnection(const std::string &database) const;

private:
    QTemporaryDir m_folder;
    std::unique_ptr<QProcess> m_process;
    std::string m_url;
    relay::RelayAdministrator m_administrator{"admin", "admin-password"};
    int m_databases = 0;
};

} // namespace quillmere::test
