#include "service/Service.h"

#include "pairwell/io/ServiceLineBuffer.h"
#include "pairwell/json/Uuid.h"
#include "pairwell/json/Write.h"
#include "service/ServiceEnvironment.h"
#include "service/ServiceLog.h"

#include <QDir>
#include <QPointer>
#include <QTimerEvent>

#include <deque>
#include <utility>

Q_LOGGING_CATEGORY(lcWorkspaceStartup, "WorkspaceStartup")
Q_LOGGING_CATEGORY(lcWorkspaceService, "WorkspaceService")

namespace quillmere {

namespace {

ServiceResult failedWith(ServiceFailure failure)
{
    return ServiceResult{.data = {}, .error = std::make_exception_ptr(std::move(failure))};
}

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
    failAll(ServiceFailure::closed());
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

void Service::enqueue(const std::string &name, const json::Value &input, Completion completion, Timeout timeout)
{
    if (!input.is_object() && !input.is_null()) {
        // Sending it as an empty object would write nothing while the caller
        // believes its change was made.
        qCCritical(lcWorkspaceService, "Refused \"%s\": its input is not a JSON object", name.c_str());
        Q_ASSERT_X(false, "Service::enqueue", "a request's input must be a JSON object");
        completion(failedWith(ServiceFailure::malformed()));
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
        completion(failedWith(ServiceFailure::unsendable()));
        return;
    }
    if (text.size() > kMaxRequestBytes) {
        completion(failedWith(ServiceFailure::tooLarge()));
        return;
    }
    if (!m_ready || m_closed || !m_connection) {
        completion(failedWith(ServiceFailure::closed()));
        return;
    }
    text += '\n';
    const int timer = startTimer(timeout, Qt::CoarseTimer);
    m_timers.emplace(timer, id);
    m_pending.emplace(id, Pending{.completion = std::move(completion), .timer = timer});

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
            take(it)(failedWith(ServiceFailure::closed()));
        },
        Qt::QueuedConnection);
}

Service::Completion Service::take(std::unordered_map<std::string, Pending>::iterator it)
{
    Completion completion = std::move(it->second.completion);
    killTimer(it->second.timer);
    m_timers.erase(it->second.timer);
    m_pending.erase(it);
    return completion;
}

// A reply that still comes finds no pending request and is dropped.
void Service::timerEvent(QTimerEvent *event)
{
    const auto timer = m_timers.find(event->timerId());
    if (timer == m_timers.end())
        return QObject::timerEvent(event);
    const auto it = m_pending.find(timer->second);
    Q_ASSERT(it != m_pending.end());
    qCWarning(lcWorkspaceService, "A request timed out without a reply");
    take(it)(failedWith(ServiceFailure::timedOut()));
}

void Service::failAll(const ServiceFailure &failure)
{
    for (const auto &[timer, id] : std::exchange(m_timers, {}))
        killTimer(timer);
    // Every completion runs, even one whose caller releases the Service.
    for (auto &[id, pending] : std::exchange(m_pending, {}))
        pending.completion(failedWith(failure));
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
    Completion completion = take(it);

    if (const auto error = message.find("error"); error != message.end() && error->is_object()) {
        completion(failedWith(ServiceFailure::fromErrorObject(&*error)));
        return;
    }
    const auto data = message.find("data");
    completion(ServiceResult{.data = data != message.end() ? std::move(*data) : json::Value(), .error = nullptr});
}

bool Service::handleEvent(const json::Value &message)
{
    const std::string *event = textAt(message, "event");
    if (!event)
        return false;
    if (*event == "ready") {
        if (!m_closed) {
            m_ready = true;
            emit ready();
        }
    } else if (*event == "changed") {
        if (m_ready)
            emit changed();
    } else if (*event == "backup-changed") {
        emit backupChanged();
    } else if (*event == "agent-chat-activity") {
        if (const std::string *name = textAt(message, "name")) {
            const std::string *title = textAt(message, "title");
            emit chatActivity(*name, title ? std::optional<std::string>(*title) : std::nullopt);
        }
    } else if (*event == "task-run") {
        if (const std::string *task = textAt(message, "task")) {
            const auto sentAt = message.find("sentAt");
            emit taskRun(*task, sentAt != message.end() && sentAt->is_number()
                                    ? std::optional<double>(sentAt->get<double>())
                                    : std::nullopt);
        }
    } else if (*event == "conversation-reset") {
        emit conversationReset();
    } else if (*event == "failed" || *event == "request-failed") {
        const auto error = message.find("error");
        const ServiceFailure failure = ServiceFailure::fromErrorObject(error != message.end() ? &*error : nullptr);
        if (*event == "failed")
            emit failed(failure);
        else
            emit requestFailed(failure);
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
    failAll(ServiceFailure::closed());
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
}

} // namespace quillmere
