#pragma once

#include "pairwell/io/ServiceLineBuffer.h"
#include "pairwell/json/Json.h"
#include "service/ServiceFailure.h"
#include "service/records/FastReply.h"

#include <QByteArray>
#include <QObject>

#include <any>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

class QThreadPool;
class QTimerEvent;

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

    static ServiceResult failedWith(ServiceFailure failure);

    // The data, or the error rethrown.
    json::Value value() &&;
};

// Decodes a reply's "data" as the caller's type. Runs on a worker thread for
// replies of at least ServiceReplyReader::kOffThreadBytes, so it must touch
// nothing but its argument. `fromFast` reads straight from the fast reader's
// document and is set for the reply types it knows (FastReader).
struct ServiceReplyDecoder
{
    std::any (*fromValue)(const json::Value &data) = nullptr;
    std::any (*fromFast)(FastReply &reply) = nullptr;

    explicit operator bool() const { return fromValue != nullptr; }
};

// What the service announces on its own, outside any reply.
namespace service_event {
struct Ready
{
};
// Workspace data changed.
struct Changed
{
};
struct BackupChanged
{
};
struct ChatActivity
{
    std::string name;
    std::optional<std::string> title;
};
struct TaskRun
{
    std::string task;
    std::optional<double> sentAt;
};
struct ConversationReset
{
};
// The service failed as a whole.
struct Failed
{
    ServiceFailure failure;
};
// The service refused a line it could not tie to a request.
struct RequestFailed
{
    ServiceFailure failure;
};
} // namespace service_event

using ServiceEvent = std::variant<service_event::Ready, service_event::Changed, service_event::BackupChanged,
                                  service_event::ChatActivity, service_event::TaskRun, service_event::ConversationReset,
                                  service_event::Failed, service_event::RequestFailed>;

// The service's side of the conversation: reads the child's output, cuts it
// into lines, answers each reply to the request that waits for it and hands
// on each event and the child's exit, every line taking effect in the order
// it came. Each waiting request fails once its time is up. Lives on the GUI
// thread: every completion and signal runs there.
class ServiceReplyReader : public QObject
{
    Q_OBJECT

public:
    using Completion = std::function<void(ServiceResult)>;

    // Reply lines at least this long are parsed, and decoded when their
    // request has a decoder, on a worker thread: a snapshot of a large
    // workspace takes longer to parse than a frame lasts. Once the
    // unfinished line reaches this length, its bytes go to the worker as
    // they arrive, so the GUI thread neither gathers nor copies them. Shorter
    // lines are read on the GUI thread as they arrive. Either way every line
    // takes effect in the order it came.
    static constexpr std::size_t kOffThreadBytes = 64 * 1024;

    explicit ServiceReplyReader(QObject *parent = nullptr);
    // Waits for a line still being read; what it would post is dropped.
    ~ServiceReplyReader() override;

    // A request now waits for the reply with this id, for at most `timeout`.
    // With a `decoder`, a long reply reaches the completion decoded.
    void expect(std::string id, Completion completion, std::chrono::milliseconds timeout, ServiceReplyDecoder decoder);
    // Fails the request with "SERVICE_CLOSED" from the event loop, as a
    // reply would come: a reply or the exit that came first keeps its answer.
    void failLater(std::string id);
    // Fails every waiting request now. Every completion runs, even one whose
    // caller releases the reader.
    void failAll(const ServiceFailure &failure);

    // Bytes of the current child's output.
    void receive(const QByteArray &bytes);
    // The current child exited: `exited` follows what it wrote before. An
    // unfinished last line is dropped, as a short one would be.
    void endOutput(int status);
    // Drops what is left of the current child's output: the bytes received
    // next belong to another child.
    void resetOutput();
    // Waits for the worker and drops every line not yet taken in.
    void discard();

signals:
    void eventArrived(const quillmere::ServiceEvent &event);
    // The child exited; sent once every line before the exit took effect.
    void exited(int status);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    struct Pending
    {
        Completion completion;
        int timer = 0;
        ServiceReplyDecoder decoder = {};
    };
    struct Parsed;
    // One line, or the child's exit, waiting behind a long line that the
    // worker is still reading.
    struct Incoming
    {
        std::string line;               // read here when `parsed` is null
        std::shared_ptr<Parsed> parsed; // a long line, read by the worker
        std::optional<int> exitStatus;  // the child exited at this point
    };

    void readOffThread(std::string line);
    // A long line whose bytes are still arriving: gathered by the worker.
    void streamOffThread(const QByteArray &bytes, std::size_t from, std::size_t to);
    void finishOffThread();
    void abandonOffThread();
    void startReading(std::shared_ptr<Parsed> parsed);
    // From the worker: the line takes effect in its turn, on the GUI thread.
    void postRead(std::shared_ptr<Parsed> parsed);
    void drain();
    void handleLine(const std::string &line);
    void handleMessage(json::Value message, Parsed *parsed);
    // False for a message that is no event of ours (read as a reply).
    bool handleEvent(const json::Value &message);
    // Removes the request and hands back its completion, its timer stopped.
    Completion take(std::unordered_map<std::string, Pending>::iterator it);

    std::unordered_map<std::string, Pending> m_pending;
    std::unordered_map<int, std::string> m_timers; // timer id -> request id
    pairwell::ServiceLineBuffer m_buffer;
    // The long line whose bytes the worker is gathering, until its newline.
    std::shared_ptr<Parsed> m_streaming;
    // Its length so far, and that of the last long line that was finished.
    std::size_t m_streamedBytes = 0;
    std::size_t m_longLineBytes = 0;
    // Moves on with each child, so a line handled for one never lets the
    // rest of its bytes reach the next.
    std::uint64_t m_output = 0;
    std::deque<Incoming> m_incoming;
    std::unique_ptr<QThreadPool> m_reader; // one thread: long lines are read in order
};

} // namespace quillmere
