#include "workspace-service/AgentConnection.h"

#include "pairwell/crypto/Crypto.h"
#include "workspace-service/Context.h"
#include "workspace-service/McpClient.h"
#include "workspace-service/McpServer.h"
#include "workspace-service/ServiceLog.h"
#include "workspace-service/WorkspaceService.h"

#include <QThread>

#include <future>
#include <system_error>

namespace quillmere::workspace {

namespace {

bool wellFormedKey(const std::string &key)
{
    return key.size() == 64 && key.find_first_not_of("0123456789abcdef") == std::string::npos;
}

} // namespace

// The server's own thread and event loop, with its own connection to the
// database: the request loop on stdin stays a plain blocking loop, and a
// test of the connection made from it can never wait on itself.
class AgentConnection::ServerThread : public QThread
{
public:
    struct Started
    {
        std::optional<std::uint16_t> port;
        std::string error;
    };

    ServerThread(WorkspaceService::Options service, std::shared_ptr<GrantStore> grants, Announce announce,
                 std::uint16_t preferredPort)
        : m_service(std::move(service)), m_grants(std::move(grants)), m_announce(std::move(announce)),
          m_preferredPort(preferredPort)
    {
    }

    Started startAndWait()
    {
        auto started = m_started.get_future();
        start();
        return started.get();
    }

protected:
    void run() override
    {
        std::unique_ptr<WorkspaceService> service;
        try {
            service = std::make_unique<WorkspaceService>(m_service);
        } catch (const std::exception &e) {
            qCWarning(lcServiceConnection, "the agent connection cannot open the workspace: %s", e.what());
            m_started.set_value({.port = std::nullopt, .error = "Quillmere couldn’t open the workspace for agents."});
            return;
        }
        McpServer server(
            {.service = *service,
             .authorize = [grants = m_grants](std::string_view presented) { return grants->authorize(presented); },
             .announce = m_announce,
             .version = m_service.appVersion,
             .limits = {}});
        auto port = m_preferredPort ? server.listen(m_preferredPort) : std::nullopt;
        if (!port)
            port = server.listen(0);
        if (!port) {
            m_started.set_value({.port = std::nullopt,
                                 .error = "Quillmere couldn’t open a local port for agents: " + server.errorText()});
            return;
        }
        m_started.set_value({.port = port, .error = {}});
        exec();
    }

private:
    WorkspaceService::Options m_service;
    std::shared_ptr<GrantStore> m_grants;
    Announce m_announce;
    std::uint16_t m_preferredPort;
    std::promise<Started> m_started;
};

AgentConnection::AgentConnection(Options options)
    : m_options(std::move(options)), m_grants(std::make_shared<GrantStore>())
{
    if (!m_options.announce)
        m_options.announce = [](event::Name, std::string_view) {};
}

AgentConnection::~AgentConnection()
{
    stop();
}

std::filesystem::path AgentConnection::configFile() const
{
    return connectionFilePath(m_options.profile);
}

std::string AgentConnection::key()
{
    std::string key = m_grants->directKey();
    if (key.empty()) {
        // The key outlives launches so that copied HTTP configurations keep working.
        const auto file = readConnectionFile(m_options.profile);
        key = file && wellFormedKey(file->key) ? file->key : GrantStore::newToken();
        m_grants->setDirectKey(key);
    }
    return key;
}

std::optional<std::string> AgentConnection::endpoint() const
{
    if (!m_port)
        return std::nullopt;
    return "http://127.0.0.1:" + std::to_string(*m_port) + "/mcp";
}

void AgentConnection::saveFile()
{
    try {
        writeConnectionFile(m_options.profile, ConnectionFile{.key = key(), .port = m_port});
    } catch (const std::system_error &e) {
        qCWarning(lcServiceConnection, "cannot write the agent connection file: %s", e.what());
        if (m_error.empty())
            m_error = "Quillmere couldn’t save the connection file for agent clients.";
    }
}

void AgentConnection::start(Database &db)
{
    if (m_thread)
        return;
    m_error.clear();
    key();
    const auto stored = settingInteger(db, "connectionPort", 0);
    const auto preferred = stored > 0 && stored <= 65535 ? std::uint16_t(stored) : std::uint16_t(0);
    auto thread = std::make_unique<ServerThread>(WorkspaceService::Options{.profile = m_options.profile,
                                                                           .appVersion = m_options.appVersion,
                                                                           .toolFolders = m_options.toolFolders,
                                                                           .servesAgents = false,
                                                                           .announce = {},
                                                                           .executable = {},
                                                                           .adapters = {},
                                                                           .runEvents = {},
                                                                           .runTimings = {},
                                                                           .runClock = nullptr,
                                                                           .catalogFile = {},
                                                                           .resourceFolder = m_options.resourceFolder},
                                                 m_grants, m_options.announce, preferred);
    const auto started = thread->startAndWait();
    if (!started.port) {
        thread->wait();
        m_error = started.error;
        return;
    }
    m_thread = std::move(thread);
    m_port = started.port;
    if (*m_port != preferred) {
        Transaction tx(db);
        setSettingInteger(db, "connectionPort", *m_port);
        tx.commit();
    }
    saveFile();
}

void AgentConnection::stop()
{
    if (!m_thread)
        return;
    m_thread->quit();
    m_thread->wait();
    m_thread.reset();
    m_port.reset();
    m_error.clear();
    // The relay must not knock on a port someone else may take next.
    saveFile();
}

void AgentConnection::resetKey()
{
    m_grants->resetDirectKey();
    saveFile();
}

} // namespace quillmere::workspace
