#include "service/Service.h"

#include "pairwell/io/ServiceLineBuffer.h"
#include "pairwell/json/Uuid.h"
#include "pairwell/json/Write.h"
#include "service/ServiceEnvironment.h"
#include "service/ServiceLog.h"

#include <QDir>
#include <QPointer>
#include <QThreadPool>
#include <QTimerEvent>

#include <algorithm>
#include <cstring>
#include <deque>
#include <utility>

Q_LOGGING_CATEGORY(lcWorkspaceStartup, "WorkspaceStartup")
Q_LOGGING_CATEGORY(lcWorkspaceService, "WorkspaceService")

namespace quillmere {

namespace {

ServiceResult failedWith(ServiceFailure failure)
{
    return ServiceResult{.data = {}, .error = std::make_exception_ptr(std::move(failure)), .decoded = {}};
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

// A long line as the worker read it: its message, and its "data" decoded
// when its request has a decoder. Written by the worker, read on the GUI
// thread only after the worker posted `done`.
struct Service::Parsed
{
    std::string line;
    json::Value message;
    bool decodedHere = false;
    std::any decoded;
    std::exception_ptr decodeError;
    bool done = false;
};

namespace {

using Decoders = std::unordered_map<std::string, Service::ReplyDecoder>;

// A reply to a request whose type the fast reader knows is read by it in
// one pass; false leaves the line to the codec (another kind of line, or
// text that is not well-formed, which the codec then refuses as before).
template <class Parsed> bool readFast(Parsed &parsed, const Decoders &decoders)
{
    const auto guess = FastReply::trailingId(parsed.line);
    const auto decoder = guess ? decoders.find(std::string(*guess)) : decoders.end();
    if (decoder == decoders.end() || !decoder->second.fromFast)
        return false;
    const std::string id(*guess);
    FastReply reply(std::move(parsed.line));
    std::any decoded;
    std::exception_ptr decodeError;
    try {
        decoded = decoder->second.fromFast(reply);
    } catch (...) {
        decodeError = std::current_exception();
    }
    const std::string *realId = reply.wellFormed() ? textAt(reply.envelope(), "id") : nullptr;
    if (!realId || *realId != id || textAt(reply.envelope(), "event")) {
        parsed.line = reply.takeLine();
        return false;
    }
    parsed.message = reply.envelope();
    if (const auto error = parsed.message.find("error"); error != parsed.message.end() && error->is_object())
        return true;
    parsed.decodedHere = true;
    parsed.decoded = std::move(decoded);
    parsed.decodeError = decodeError;
    return true;
}

// The worker's share of a long line. The parsed "data" is freed here too:
// destroying a large tree is not free either.
template <class Parsed> void readLine(Parsed &parsed, const Decoders &decoders)
{
    if (readFast(parsed, decoders))
        return;
    parsed.message = json::tryParse(parsed.line).value_or(json::Value());
    parsed.line = std::string();
    if (!parsed.message.is_object() || textAt(parsed.message, "event"))
        return;
    const std::string *id = textAt(parsed.message, "id");
    const auto decoder = id ? decoders.find(*id) : decoders.end();
    if (decoder == decoders.end())
        return;
    if (const auto error = parsed.message.find("error"); error != parsed.message.end() && error->is_object())
        return;
    parsed.decodedHere = true;
    const auto data = parsed.message.find("data");
    try {
        parsed.decoded = decoder->second.fromValue(data != parsed.message.end() ? *data : json::Value());
    } catch (...) {
        parsed.decodeError = std::current_exception();
    }
    if (data != parsed.message.end())
        parsed.message.erase(data);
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
    // The long line whose bytes the worker is gathering, until its newline.
    std::shared_ptr<Parsed> streaming;
};

namespace {

// Out of line: inlined, GCC 12 at -O2 carries the length bound into the
// string move that follows and warns falsely (-Warray-bounds).
[[gnu::noinline]] bool isLong(const std::string &line)
{
    return line.size() >= Service::kOffThreadBytes;
}

std::unique_ptr<QThreadPool> makeReader()
{
    auto reader = std::make_unique<QThreadPool>();
    reader->setMaxThreadCount(1);
    return reader;
}

} // namespace

Service::Service(QObject *parent) : QObject(parent), m_reader(makeReader()) {}

Service::Service(ServiceBundle bundle, QObject *parent)
    : QObject(parent), m_bundle(std::move(bundle)), m_reader(makeReader())
{
}

Service::Service(ServiceBundle bundle, ServiceTransportFactory transport, QObject *parent)
    : QObject(parent), m_bundle(std::move(bundle)), m_transportFactory(std::move(transport)),
      m_reader(makeReader())
{
}

Service::~Service()
{
    // A line still being read posts to this object when done: it must be
    // done before the object goes. What it posts is dropped with the object.
    m_reader->waitForDone();
    m_incoming.clear();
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
    connect(transport, &ServiceTransport::exited, this, [this, c](int status) {
        // A line the child never ended is dropped, as a short one would be.
        if (c == m_connection.get() && c->streaming)
            abandonOffThread(*c);
        // Replies that arrived before the exit answer their requests first.
        if (c == m_connection.get() && !m_incoming.empty())
            m_incoming.push_back(Incoming{.line = {}, .parsed = nullptr, .exitStatus = status});
        else
            didExit(c, status);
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
    m_pending.emplace(id, Pending{.completion = std::move(completion), .timer = timer, .decoder = decoder});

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
    const QPointer<Service> self(this);
    const char *const data = bytes.constData();
    const auto size = static_cast<std::size_t>(bytes.size());
    std::size_t from = 0;
    while (from < size) {
        if (connection->streaming) {
            // Only the newline is looked for here; the bytes are the worker's.
            const auto *newline = static_cast<const char *>(std::memchr(data + from, '\n', size - from));
            const std::size_t end = newline ? static_cast<std::size_t>(newline - data) : size;
            streamOffThread(*connection, bytes, from, end);
            if (!newline)
                return;
            finishOffThread(*connection);
            from = end + 1;
            continue;
        }
        std::vector<std::string> lines = connection->buffer.append(std::string_view(data + from, size - from));
        from = size;
        for (std::string &line : lines) {
            if (isLong(line)) {
                readOffThread(std::move(line));
            } else if (!m_incoming.empty()) {
                m_incoming.push_back(Incoming{.line = std::move(line), .parsed = nullptr, .exitStatus = std::nullopt});
            } else {
                handleLine(line);
                // A callback may have released the Service or seen the child out.
                if (!self || connection != m_connection.get())
                    return;
            }
        }
        if (isLong(connection->buffer.buffer())) {
            // Its place among the lines is taken now; its bytes go to the worker.
            auto parsed = std::make_shared<Parsed>();
            parsed->line = connection->buffer.takeUnfinished();
            connection->streaming = parsed;
            m_incoming.push_back(Incoming{.line = {}, .parsed = std::move(parsed), .exitStatus = std::nullopt});
        }
    }
}

void Service::readOffThread(std::string line)
{
    auto parsed = std::make_shared<Parsed>();
    parsed->line = std::move(line);
    m_incoming.push_back(Incoming{.line = {}, .parsed = parsed, .exitStatus = std::nullopt});
    startReading(std::move(parsed));
}

void Service::streamOffThread(Connection &connection, const QByteArray &bytes, std::size_t from, std::size_t to)
{
    if (from == to)
        return;
    // The chunk is shared, not copied; the worker appends it to the line.
    m_reader->start([parsed = connection.streaming, bytes, from, to] {
        parsed->line.append(bytes.constData() + from, to - from);
    });
}

void Service::finishOffThread(Connection &connection)
{
    startReading(std::exchange(connection.streaming, nullptr));
}

void Service::abandonOffThread(Connection &connection)
{
    m_reader->start([this, parsed = std::exchange(connection.streaming, nullptr)] {
        parsed->line = std::string();
        QMetaObject::invokeMethod(
            this,
            [this, parsed] {
                parsed->done = true;
                drain();
            },
            Qt::QueuedConnection);
    });
}

void Service::startReading(std::shared_ptr<Parsed> parsed)
{
    // The requests this line can answer are all pending by now.
    Decoders decoders;
    for (const auto &[id, pending] : m_pending)
        if (pending.decoder)
            decoders.emplace(id, pending.decoder);
    m_reader->start([this, parsed = std::move(parsed), decoders = std::move(decoders)] {
        readLine(*parsed, decoders);
        QMetaObject::invokeMethod(
            this,
            [this, parsed] {
                parsed->done = true;
                drain();
            },
            Qt::QueuedConnection);
    });
}

// Takes effect, in order, what waited behind a long line.
void Service::drain()
{
    const QPointer<Service> self(this);
    while (!m_incoming.empty()) {
        if (m_incoming.front().parsed && !m_incoming.front().parsed->done)
            return;
        Incoming item = std::move(m_incoming.front());
        m_incoming.pop_front();
        if (item.exitStatus) {
            if (m_connection)
                didExit(m_connection.get(), *item.exitStatus);
        } else if (item.parsed) {
            handleMessage(std::move(item.parsed->message), item.parsed.get());
        } else {
            handleLine(item.line);
        }
        if (!self)
            return;
    }
}

void Service::handleLine(const std::string &line)
{
    handleMessage(json::tryParse(line).value_or(json::Value()), nullptr);
}

void Service::handleMessage(json::Value message, Parsed *parsed)
{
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
    if (parsed && parsed->decodedHere) {
        completion(ServiceResult{
            .data = json::Value(), .error = parsed->decodeError, .decoded = std::move(parsed->decoded)});
        return;
    }
    const auto data = message.find("data");
    completion(ServiceResult{
        .data = data != message.end() ? std::move(*data) : json::Value(), .error = nullptr, .decoded = {}});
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
