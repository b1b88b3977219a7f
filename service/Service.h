#pragma once

#include "pairwell/json/Json.h"
#include "service/ServiceBundle.h"
#include "service/ServiceFailure.h"
#include "service/ServiceTransport.h"
#include "service/records/FastReply.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <any>
#include <chrono>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

class QThreadPool;

namespace quillmere {

// What a request ends with: the reply's "data" (null when the reply had
// none), or the error that failed it.
struct ServiceResult
{
    json::Value data;
    std::exception_ptr error;
    // The "data" of a long reply, already decoded away from the GUI thread by
    // the request's decoder (`data` is then null); empty otherwise.
    std::any decoded;

    // The data, or the error rethrown.
    json::Value value() &&;
};

// Decodes a reply's "data" as the caller's type. Runs on a worker thread for
// replies of at least Service::kOffThreadBytes, so it must touch nothing but
// its argument. `fromFast` reads straight from the fast reader's document and
// is set for the reply types it knows (FastReader).
struct ServiceReplyDecoder
{
    std::any (*fromValue)(const json::Value &data) = nullptr;
    std::any (*fromFast)(FastReply &reply) = nullptr;

    explicit operator bool() const { return fromValue != nullptr; }
};

// The app's one client of the workspace service, its child process. Requests
// and replies are JSON objects, one a line, on the child's standard input and
// output; replies are matched to requests by id, and other lines are events.
// Lives on the GUI thread: every signal and completion runs there.
class Service : public QObject
{
    Q_OBJECT

public:
    // Requests whose JSON text is longer are refused before anything is
    // written; one of exactly this many bytes is sent.
    static constexpr std::size_t kMaxRequestBytes = 20 * 1024 * 1024;

    // How long a request waits for its reply before it fails with
    // "SERVICE_TIMEOUT". No request waits forever: a line the service could
    // not read, or an operation stuck on its side, must not leave the caller
    // hanging until the child exits.
    using Timeout = std::chrono::milliseconds;
    // Reads and writes of the workspace store.
    static constexpr Timeout kReplyTimeout = std::chrono::seconds(30);
    // Work outside the store: git, worktrees, terminals, the agents' version
    // probes, backups and installs.
    static constexpr Timeout kToolTimeout = std::chrono::minutes(5);
    // An agent's own answer (a chat reply, drafted text, a council).
    static constexpr Timeout kAgentTimeout = std::chrono::minutes(30);

    using Completion = std::function<void(ServiceResult)>;
    using ReplyDecoder = ServiceReplyDecoder;

    // Reply lines at least this long are parsed, and decoded when their
    // request has a decoder, on a worker thread: a snapshot of a large
    // workspace takes longer to parse than a frame lasts. Once the
    // unfinished line reaches this length, its bytes go to the worker as
    // they arrive, so the GUI thread neither gathers nor copies them. Shorter
    // lines are read on the GUI thread as they arrive. Either way every line
    // takes effect in the order it came.
    static constexpr std::size_t kOffThreadBytes = 64 * 1024;

    explicit Service(QObject *parent = nullptr);
    // Uses the runtime, script and build facts of `bundle` instead of those
    // installed beside the running executable.
    explicit Service(ServiceBundle bundle, QObject *parent = nullptr);
    // Talks to the child through transports made by `transport` (tests).
    Service(ServiceBundle bundle, ServiceTransportFactory transport, QObject *parent = nullptr);
    // Fails outstanding requests with "SERVICE_CLOSED" but leaves a running
    // child alone: it is neither signalled nor is its input closed.
    ~Service() override;

    // Launches the service for a profile folder. Does nothing while a child
    // is connected, whatever the profile. Throws ServiceFailure "BUNDLE"
    // when the runtime or its resources are missing, ServiceLaunchError when
    // the child cannot be started.
    void start(const QString &profile, bool visible);
    // Asks the child to end by closing its input, behind every request
    // already written. Replies that still arrive are delivered.
    void stop();

    // Sends one request. `completion` runs exactly once, on the GUI thread:
    // before enqueue returns for a local failure, later otherwise. The input
    // must be a JSON object (null counts as an empty one); anything else is a
    // caller's bug and is refused. Input the encoder refuses (text that is not
    // UTF-8, a number JSON cannot hold) fails at once with "INVALID_ARGUMENT".
    // A reply that comes after `timeout` is dropped. With a `decoder`, a
    // long reply reaches the completion decoded (ServiceResult::decoded).
    void enqueue(const std::string &name, const json::Value &input, Completion completion,
                 Timeout timeout = kReplyTimeout, ReplyDecoder decoder = {});

    // A typed request: decodes the reply's "data" as T (std::optional<T>
    // gives none for a null or absent "data"). Throws ServiceFailure or
    // json::DecodeError. Not cancellable: it ends only when the request does.
    template <class T>
    QCoro::Task<T> call(std::string name, json::Value input = json::Value::object(), Timeout timeout = kReplyTimeout);

    bool hasConnection() const { return m_connection != nullptr; }
    bool isReady() const { return m_ready; }
    bool isClosed() const { return m_closed; }
    // The running child's process id, or 0.
    qint64 processId() const;

signals:
    // The child announced that it is ready (again, after each restart of its
    // own); not while stopping.
    void ready();
    // Workspace data changed; only while ready.
    void changed();
    void backupChanged();
    void chatActivity(const std::string &name, const std::optional<std::string> &title);
    void taskRun(const std::string &task, std::optional<double> sentAt);
    void conversationReset();
    // The service failed as a whole.
    void failed(const ServiceFailure &failure);
    // The service refused a line it could not tie to a request: the request
    // it was will end by its timeout.
    void requestFailed(const ServiceFailure &failure);
    // The current child exited; every pending request has failed by then.
    void exited();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    struct Connection;
    struct Pending
    {
        Completion completion;
        int timer = 0;
        ReplyDecoder decoder = {};
    };
    class Request;
    struct Parsed;
    // One line, or the child's exit, waiting behind a long line that the
    // worker is still reading.
    struct Incoming
    {
        std::string line;               // read here when `parsed` is null
        std::shared_ptr<Parsed> parsed; // a long line, read by the worker
        std::optional<int> exitStatus;  // the child exited at this point
    };

    template <class T> static std::any decodeAs(const json::Value &data) { return json::decodeAs<T>(data); }

    void receive(Connection *connection, const QByteArray &bytes);
    void readOffThread(std::string line);
    // A long line whose bytes are still arriving: gathered by the worker.
    void streamOffThread(Connection &connection, const QByteArray &bytes, std::size_t from, std::size_t to);
    void finishOffThread(Connection &connection);
    void abandonOffThread(Connection &connection);
    void startReading(std::shared_ptr<Parsed> parsed);
    void drain();
    void handleLine(const std::string &line);
    void handleMessage(json::Value message, Parsed *parsed);
    bool handleEvent(const json::Value &object);
    void bytesWritten(Connection *connection, qint64 count);
    void writeFailed(Connection *connection);
    void failLater(std::string id);
    // Removes the request and hands back its completion, its timer stopped.
    Completion take(std::unordered_map<std::string, Pending>::iterator it);
    void failAll(const ServiceFailure &failure);
    void didExit(Connection *connection, int status);
    void dropConnection();

    std::optional<ServiceBundle> m_bundle;
    ServiceTransportFactory m_transportFactory = makeProcessTransport;
    std::unique_ptr<Connection> m_connection;
    std::unordered_map<std::string, Pending> m_pending;
    std::unordered_map<int, std::string> m_timers; // timer id -> request id
    std::deque<Incoming> m_incoming;
    std::unique_ptr<QThreadPool> m_reader; // one thread: long lines are read in order
    bool m_ready = false;
    bool m_closed = false;
};

// Suspends a coroutine until its request ends. A completion that runs inside
// `enqueue` (a local failure) lets the coroutine go on without suspending.
class Service::Request
{
public:
    Request(Service &service, std::string name, json::Value input, Timeout timeout, ReplyDecoder decoder)
        : m_service(service), m_name(std::move(name)), m_input(std::move(input)), m_timeout(timeout),
          m_decoder(decoder)
    {
    }

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> handle)
    {
        m_handle = handle;
        m_service.enqueue(
            m_name, m_input,
            [this](ServiceResult result) {
                m_result = std::move(result);
                if (m_suspended)
                    m_handle.resume();
                else
                    m_done = true;
            },
            m_timeout, m_decoder);
        m_suspended = !m_done;
        return m_suspended;
    }
    ServiceResult await_resume() { return std::move(m_result); }

private:
    Service &m_service;
    std::string m_name;
    json::Value m_input;
    Timeout m_timeout;
    ReplyDecoder m_decoder;
    ServiceResult m_result;
    std::coroutine_handle<> m_handle;
    bool m_suspended = false;
    bool m_done = false;
};

template <class T> QCoro::Task<T> Service::call(std::string name, json::Value input, Timeout timeout)
{
    const ReplyDecoder decoder{.fromValue = &decodeAs<T>, .fromFast = FastReader<T>::decode};
    ServiceResult result = co_await Request(*this, std::move(name), std::move(input), timeout, decoder);
    if (result.decoded.has_value() && !result.error)
        co_return std::move(*std::any_cast<T>(&result.decoded));
    co_return json::decodeAs<T>(std::move(result).value());
}

} // namespace quillmere
