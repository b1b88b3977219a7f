#include "service/Service.h"

#include "pairwell/io/ServiceLineBuffer.h"
#include "pairwell/json/Uuid.h"
#include "pairwell/json/Write.h"
#include "service/ServiceEnvironment.h"
#include "service/ServiceLog.h"

#include <QDir>
#include <QPointer>

#include <deque>
#include <stdexcept>
#include <utility>

Q_LOGGING_CATEGORY(lcWorkspaceStartup, "WorkspaceStartup")
Q_LOGGING_CATEGORY(lcWorkspaceService, "WorkspaceService")

namespace quillmere {

namespace {

ServiceResult failed(ServiceFailure failure)
{
    return ServiceResult{.data = {}, .error = std::make_exception_ptr(std::move(failure))};
}

// Writes the request envelope around the caller's input without copying it:
// keys in byte order, "/" left unescaped.
std::string requestText(const std::string &id, const std::string &name, const json::Value &input)
{
    if (!input.is_object() && !input.is_null())
        throw std::invalid_argument("a request's input must be a JSON object");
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

const std::string *textAt(const json::Value &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? &it->get_ref<const std::string &>() : nullptr;
}

} // namespace

json::Value ServiceResult::value() &&
{
    if (error)
        std::rethrow_exception(error);
    return std::move(data);
}

// One launched child. Its transport is not a QObject child of the
// Service: destroying the Service must not kill it.
struct Service::Connection
{
    ServiceTransport *transport = nullptr;
    pairwell::ServiceLineBuffer buffer;
    // Requests queued for the child's input and not yet written in full, in
    // order, with where each ends in the input stream.
    std::deque<std::pair<std::string, qint64>> unwritten;
    qint64 queued = 0;
    qint64 written = 0;
    bool inputFailed = false;
};

Service::Service(QObject *parent) : QObject(parent) {}

Service::Service(ServiceBundle bundle, QObject *parent) : QObject(parent), m_bundle(std::move(bundle)) {}

Service::Service(ServiceBundle bundle, ServiceTransportFactory transport, QObject *parent)
    : QObject(parent), m_bundle(std::move(bundle)), m_transportFactory(std::move(transport))
{
}

Service::~Service()
{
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
    auto pending = std::exchange(m_pending, {});
    for (auto &[id, completion] : pending)
        completion(failed(ServiceFailure::closed()));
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
                                          DevelopmentCloudControls::isEnabled(profilePath)),
    };
    ServiceTransport *transport = m_transportFactory().release();
    connection->transport = transport;

    Connection *c = connection.get();
    connect(transport, &ServiceTransport::bytesArrived, this,
            [this, c](const QByteArray &bytes) { receive(c, bytes); });
    connect(transport, &ServiceTransport::bytesWritten, this, [this, c](qint64 count) { bytesWritten(c, count); });
    connect(transport, &ServiceTransport::writeFailed, this, [this, c] { writeFailed(c); });
    connect(transport, &ServiceTransport::exited, this, [this, c](int status) { didExit(c, status); });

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

void Service::enqueue(const std::string &name, const json::Value &input, Completion completion)
{
    std::string id = pairwell::newUuidText();
    std::string text;
    try {
        text = requestText(id, name, input);
    } catch (const std::exception &) {
        completion(ServiceResult{.data = {}, .error = std::current_exception()});
        return;
    }
    if (text.size() > kMaxRequestBytes) {
        completion(failed(ServiceFailure::tooLarge()));
        return;
    }
    if (!m_ready || m_closed || !m_connection) {
        completion(failed(ServiceFailure::closed()));
        return;
    }
    text += '\n';
    m_pending.emplace(id, std::move(completion));

    Connection &c = *m_connection;
    const auto size = static_cast<qint64>(text.size());
    // The transport takes a request whole into its write buffer or not at all, so
    // lines never interleave and a refused one fails alone.
    if (c.inputFailed || !c.transport->write(text.data(), size)) {
        failLater(std::move(id));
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
        failLater(std::move(entry.first));
}

// A failed write is answered from the event loop, like a reply: a reply or
// the exit that came first keeps its answer.
void Service::failLater(std::string id)
{
    QMetaObject::invokeMethod(
        this,
        [this, id = std::move(id)] {
            const auto it = m_pending.find(id);
            if (it == m_pending.end())
                return;
            Completion completion = std::move(it->second);
            m_pending.erase(it);
            completion(failed(ServiceFailure::closed()));
        },
        Qt::QueuedConnection);
}

void Service::receive(Connection *connection, const QByteArray &bytes)
{
    if (connection != m_connection.get())
        return;
    const std::vector<std::string> lines =
        connection->buffer.append(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    const QPointer<Service> self(this);
    for (const std::string &line : lines) {
        handleLine(line);
        // A callback may have released the Service or seen the child out.
        if (!self || connection != m_connection.get())
            return;
    }
}

void Service::handleLine(const std::string &line)
{
    json::Value message = json::tryParse(line).value_or(json::Value());
    if (!message.is_object() || handleEvent(message))
        return;
    const std::string *id = textAt(message, "id");
    if (!id)
        return;
    const auto it = m_pending.find(*id);
    if (it == m_pending.end())
        return;
    Completion completion = std::move(it->second);
    m_pending.erase(it);

    if (const auto error = message.find("error"); error != message.end() && error->is_object()) {
        completion(failed(ServiceFailure::fromErrorObject(&*error)));
        return;
    }
    const auto data = message.find("data");
    completion(ServiceResult{.data = data != message.end() ? std::move(*data) : json::Value(), .error = nullptr});
}

// Runs a copy of the callback, so one that replaces itself is not destroyed
// while it runs.
template <class Callback, class... Args> static void notify(const Callback &callback, Args &&...args)
{
    if (Callback copy = callback)
        copy(std::forward<Args>(args)...);
}

bool Service::handleEvent(const json::Value &message)
{
    const std::string *event = textAt(message, "event");
    if (!event)
        return false;
    if (*event == "ready") {
        if (!m_closed) {
            m_ready = true;
            notify(onReady);
        }
    } else if (*event == "changed") {
        if (m_ready)
            notify(onChange);
    } else if (*event == "backup-changed") {
        notify(onBackupChange);
    } else if (*event == "agent-chat-activity") {
        if (const std::string *name = textAt(message, "name")) {
            const std::string *title = textAt(message, "title");
            notify(onChatActivity, *name, title ? std::optional<std::string>(*title) : std::nullopt);
        }
    } else if (*event == "task-run") {
        if (const std::string *task = textAt(message, "task")) {
            const auto sentAt = message.find("sentAt");
            notify(onTaskRun, *task,
                   sentAt != message.end() && sentAt->is_number() ? std::optional<double>(sentAt->get<double>())
                                                                  : std::nullopt);
        }
    } else if (*event == "conversation-reset") {
        notify(onConversationReset);
    } else if (*event == "failed") {
        const auto error = message.find("error");
        notify(onFailure, ServiceFailure::fromErrorObject(error != message.end() ? &*error : nullptr));
    } else {
        // Not one of ours: read as a reply.
        return false;
    }
    return true;
}

void Service::didExit(Connection *connection, int status)
{
    if (connection != m_connection.get())
        return;
    const bool asked = m_closed;
    m_ready = false;
    m_closed = true;
    dropConnection();

    const QPointer<Service> self(this);
    // Every completion runs, even if one of them releases the Service.
    auto pending = std::exchange(m_pending, {});
    for (auto &[id, completion] : pending)
        completion(failed(ServiceFailure::closed()));
    if (!self)
        return;
    if (!asked)
        qCWarning(lcWorkspaceService, "Quillmere workspace service exited with status %d", status);
    notify(onExit);
}

void Service::dropConnection()
{
    const std::unique_ptr<Connection> connection = std::move(m_connection);
    disconnect(connection->transport, nullptr, this, nullptr);
    connection->transport->deleteLater();
}

} // namespace quillmere
