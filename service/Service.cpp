#include "service/Service.h"

#include "pairwell/Overloaded.h"
#include "pairwell/json/Uuid.h"
#include "pairwell/json/Write.h"
#include "service/ServiceEnvironment.h"
#include "service/WorkspaceLog.h"

#include <QDir>
#include <QPointer>

#include <deque>
#include <utility>

Q_LOGGING_CATEGORY(lcWorkspaceStartup, "quillmere.service.WorkspaceStartup")
Q_LOGGING_CATEGORY(lcWorkspaceService, "quillmere.service.client")

namespace quillmere {

namespace {

// Writes the request envelope around the caller's input without copying it:
// keys in byte order, "/" left unescaped. Throws what the encoder throws.
std::string requestText(const std::string &id, const std::string &name, const json::Value &input)
{
    const json::WriteOptions options{.escapeSlashes = false};
    std::string text = "{\"id\":";
    json::writeTo(text, json::Value(id), options);
    text += ",\"input\":";
    json::writeTo(text, input.is_null() ? json::Value::object() : input, options);
    text += ",\"name\":";
    json::writeTo(text, json::Value(name), options);
    text += '}';
    return text;
}

} // namespace

// One launched child. Its transport is not a QObject child of the
// Service: destroying the Service must not kill it.
struct Service::Connection
{
    ServiceTransport *transport = nullptr;
    // Requests queued for the child's input and not yet written in full, in
    // order, with where each ends in the input stream.
    std::deque<std::pair<std::string, qint64>> unwritten;
    qint64 queued = 0;
    qint64 written = 0;
    bool inputFailed = false;
};

Service::Service(QObject *parent) : Service(std::nullopt, makeProcessTransport, parent) {}

Service::Service(ServiceBundle bundle, QObject *parent)
    : Service(std::optional(std::move(bundle)), makeProcessTransport, parent)
{
}

Service::Service(ServiceBundle bundle, ServiceTransportFactory transport, QObject *parent)
    : Service(std::optional(std::move(bundle)), std::move(transport), parent)
{
}

Service::Service(std::optional<ServiceBundle> bundle, ServiceTransportFactory transport, QObject *parent)
    : QObject(parent), m_bundle(std::move(bundle)), m_transportFactory(std::move(transport)),
      m_replies(std::make_unique<ServiceReplyReader>())
{
    connect(m_replies.get(), &ServiceReplyReader::eventArrived, this, &Service::handleEvent);
    connect(m_replies.get(), &ServiceReplyReader::exited, this, [this](int status) {
        if (m_connection)
            didExit(status);
    });
}

Service::~Service()
{
    m_replies->discard();
    m_closed = true;
    m_ready = false;
    if (m_connection) {
        ServiceTransport *transport = m_connection->transport;
        disconnect(transport, nullptr, this, nullptr);
        if (!transport->isRunning())
            delete transport;
        else
            connect(transport, &ServiceTransport::exited, transport, &QObject::deleteLater);
        m_connection.reset();
    }
    // Awaiting calls resume with an error rather than hang forever.
    m_replies->failAll(ServiceFailure::closed());
}

qint64 Service::processId() const
{
    return m_connection ? m_connection->transport->processId() : 0;
}

void Service::start(const QString &profile, bool visible)
{
    if (m_connection)
        return;
    const ServiceBundle bundle = m_bundle ? *m_bundle : ServiceBundle::forApplication();
    if (!bundle.isComplete())
        throw ServiceFailure::bundle();

    const QString profilePath = QDir(profile).absolutePath();
    auto connection = std::make_unique<Connection>();
    const ServiceTransport::Launch launch{
        .program = bundle.runtime,
        .arguments = {bundle.script, profilePath, bundle.executable, QString::fromStdString(bundle.info.version()),
                      visible ? QStringLiteral("visible") : QStringLiteral("hidden")},
        .workingDirectory = profilePath,
        .environment = serviceEnvironment(QProcessEnvironment::systemEnvironment(), bundle.info, profilePath,
                                          DevelopmentRelayGate::isEnabled(profilePath)),
    };
    ServiceTransport *transport = m_transportFactory().release();
    connection->transport = transport;

    Connection *c = connection.get();
    connect(transport, &ServiceTransport::bytesArrived, this, [this, c](const QByteArray &bytes) {
        if (c == m_connection.get())
            m_replies->receive(bytes);
    });
    connect(transport, &ServiceTransport::bytesWritten, this, [this, c](qint64 count) { bytesWritten(c, count); });
    connect(transport, &ServiceTransport::writeFailed, this, [this, c] { writeFailed(c); });
    connect(transport, &ServiceTransport::exited, this, [this, c](int status) {
        if (c == m_connection.get())
            m_replies->endOutput(status);
    });

    m_connection = std::move(connection);
    m_closed = false;
    if (!transport->start(launch)) {
        const std::string reason = transport->errorString().toStdString();
        qCWarning(lcWorkspaceStartup, "The workspace service could not be started: %s", reason.c_str());
        disconnect(transport, nullptr, this, nullptr);
        delete transport;
        m_connection.reset();
        throw ServiceLaunchError(reason);
    }
}

void Service::stop()
{
    if (m_closed || !m_connection)
        return;
    m_closed = true;
    // The input closes only after the buffered requests are written.
    m_connection->transport->closeInput();
}

void Service::enqueue(const std::string &name, const json::Value &input, Completion completion, Timeout timeout,
                      ReplyDecoder decoder)
{
    if (!input.is_object() && !input.is_null()) {
        // Sending it as an empty object would write nothing while the caller
        // believes its change was made.
        qCCritical(lcWorkspaceService, "Refused \"%s\": its input is not a JSON object", name.c_str());
        Q_ASSERT_X(false, "Service::enqueue", "a request's input must be a JSON object");
        completion(ServiceResult::failedWith(ServiceFailure::malformed()));
        return;
    }
    std::string id = pairwell::newUuidText();
    std::string text;
    try {
        text = requestText(id, name, input);
    } catch (const std::exception &e) {
        // The service could not read such a line, nor tie its refusal to
        // the request: refuse it here rather than wait for no answer.
        qCWarning(lcWorkspaceService, "Refused \"%s\": %s", name.c_str(), e.what());
        completion(ServiceResult::failedWith(ServiceFailure::unsendable()));
        return;
    }
    if (text.size() > kMaxRequestBytes) {
        completion(ServiceResult::failedWith(ServiceFailure::tooLarge()));
        return;
    }
    if (!m_ready || m_closed || !m_connection) {
        completion(ServiceResult::failedWith(ServiceFailure::closed()));
        return;
    }
    text += '\n';
    m_replies->expect(id, std::move(completion), timeout, decoder);

    Connection &c = *m_connection;
    const auto size = static_cast<qint64>(text.size());
    // The transport takes a request whole into its write buffer or not at all, so
    // lines never interleave and a refused one fails alone.
    if (c.inputFailed || !c.transport->write(text.data(), size)) {
        m_replies->failLater(std::move(id));
        return;
    }
    c.queued += size;
    c.unwritten.emplace_back(std::move(id), c.queued);
}

void Service::bytesWritten(Connection *connection, qint64 count)
{
    connection->written += count;
    auto &unwritten = connection->unwritten;
    while (!unwritten.empty() && unwritten.front().second <= connection->written)
        unwritten.pop_front();
}

void Service::writeFailed(Connection *connection)
{
    if (connection != m_connection.get())
        return;
    connection->inputFailed = true;
    for (auto &entry : std::exchange(connection->unwritten, {}))
        m_replies->failLater(std::move(entry.first));
}

void Service::handleEvent(const ServiceEvent &event)
{
    using namespace service_event;
    std::visit(pairwell::Overloaded{
                   [this](const Ready &) {
                       if (!m_closed) {
                           m_ready = true;
                           emit ready();
                       }
                   },
                   [this](const Changed &) {
                       if (m_ready)
                           emit changed();
                   },
                   [this](const BackupChanged &) { emit backupChanged(); },
                   [this](const ChatActivity &e) { emit chatActivity(e.name, e.title); },
                   [this](const TaskRun &e) { emit taskRun(e.task, e.sentAt); },
                   [this](const ConversationReset &) { emit conversationReset(); },
                   [this](const Failed &e) { emit failed(e.failure); },
                   [this](const RequestFailed &e) { emit requestFailed(e.failure); },
               },
               event);
}

void Service::didExit(int status)
{
    const bool asked = m_closed;
    m_ready = false;
    m_closed = true;
    dropConnection();

    const QPointer<Service> self(this);
    m_replies->failAll(ServiceFailure::closed());
    if (!self)
        return;
    if (!asked)
        qCWarning(lcWorkspaceService, "Quillmere workspace service exited with status %d", status);
    emit exited();
}

void Service::dropConnection()
{
    const std::unique_ptr<Connection> connection = std::move(m_connection);
    disconnect(connection->transport, nullptr, this, nullptr);
    connection->transport->deleteLater();
    m_replies->resetOutput();
}

} // namespace quillmere

#include "moc_Service.cpp"
