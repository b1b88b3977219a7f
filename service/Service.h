#pragma once

#include "pairwell/json/Json.h"
#include "service/ServiceBundle.h"
#include "service/ServiceFailure.h"
#include "service/ServiceReplyReader.h"
#include "service/ServiceTransport.h"
#include "service/records/FastReply.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <any>
#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>
#include <string>

namespace quillmere {

// The app's one client of the workspace service, its child process. Requests
// and replies are JSON objects, one a line, on the child's standard input and
// output; its reply reader matches replies to requests by id and reads the
// other lines as events. Lives on the GUI thread: every signal and completion
// runs there.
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
    // A git action on a remote: the service's two network steps of at most
    // 5 minutes each (a push's confirmation asks the destination again,
    // then pushes) and the reads around them.
    static constexpr Timeout kGitRemoteTimeout = std::chrono::minutes(12);
    // An agent's own answer (a chat reply, drafted text, a council).
    static constexpr Timeout kAgentTimeout = std::chrono::minutes(30);

    using Completion = ServiceReplyReader::Completion;
    using ReplyDecoder = ServiceReplyDecoder;

    // Reply lines from this length on are read on a worker thread.
    static constexpr std::size_t kOffThreadBytes = ServiceReplyReader::kOffThreadBytes;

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

private:
    struct Connection;
    class Request;

    Service(std::optional<ServiceBundle> bundle, ServiceTransportFactory transport, QObject *parent);

    template <class T> static std::any decodeAs(const json::Value &data) { return json::decodeAs<T>(data); }

    void handleEvent(const ServiceEvent &event);
    void bytesWritten(Connection *connection, qint64 count);
    void writeFailed(Connection *connection);
    void didExit(int status);
    void dropConnection();

    std::optional<ServiceBundle> m_bundle;
    ServiceTransportFactory m_transportFactory = makeProcessTransport;
    std::unique_ptr<Connection> m_connection;
    std::unique_ptr<ServiceReplyReader> m_replies;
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
