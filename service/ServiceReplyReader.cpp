#include "service/ServiceReplyReader.h"

#include "service/WorkspaceLog.h"
#include "service/records/EventNames.h"

#include <QPointer>
#include <QThreadPool>
#include <QTimerEvent>

#include <cstring>
#include <utility>

namespace quillmere {

namespace {

const std::string *textAt(const json::Value &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? &it->get_ref<const std::string &>() : nullptr;
}

} // namespace

ServiceResult ServiceResult::failedWith(ServiceFailure failure)
{
    return ServiceResult{.data = {}, .error = std::make_exception_ptr(std::move(failure)), .decoded = {}};
}

json::Value ServiceResult::value() &&
{
    if (error)
        std::rethrow_exception(error);
    return std::move(data);
}

// A long line as the worker read it: its message, and its "data" decoded
// when its request has a decoder. Written by the worker, read on the GUI
// thread only after the worker posted `done`.
struct ServiceReplyReader::Parsed
{
    std::string line;
    // What a streamed line is sized for before its first piece is added.
    std::size_t expectedBytes = 0;
    json::Value message;
    bool decodedHere = false;
    std::any decoded;
    std::exception_ptr decodeError;
    bool done = false;
};

namespace {

using Decoders = std::unordered_map<std::string, ServiceReplyDecoder>;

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

// Out of line: inlined, GCC 12 at -O2 carries the length bound into the
// string move that follows and warns falsely (-Warray-bounds).
[[gnu::noinline]] bool isLong(const std::string &line)
{
    return line.size() >= ServiceReplyReader::kOffThreadBytes;
}

} // namespace

ServiceReplyReader::ServiceReplyReader(QObject *parent) : QObject(parent), m_reader(std::make_unique<QThreadPool>())
{
    m_reader->setMaxThreadCount(1);
}

ServiceReplyReader::~ServiceReplyReader()
{
    discard();
}

void ServiceReplyReader::discard()
{
    // A line still being read posts to this object when done: it must be
    // done before the object goes. What it posts is dropped with the object.
    m_reader->waitForDone();
    m_incoming.clear();
    m_streaming.reset();
}

void ServiceReplyReader::expect(std::string id, Completion completion, std::chrono::milliseconds timeout,
                                ServiceReplyDecoder decoder)
{
    const int timer = startTimer(timeout, Qt::CoarseTimer);
    m_timers.emplace(timer, id);
    m_pending.emplace(std::move(id), Pending{.completion = std::move(completion), .timer = timer, .decoder = decoder});
}

void ServiceReplyReader::failLater(std::string id)
{
    QMetaObject::invokeMethod(
        this,
        [this, id = std::move(id)] {
            const auto it = m_pending.find(id);
            if (it == m_pending.end())
                return;
            take(it)(ServiceResult::failedWith(ServiceFailure::closed()));
        },
        Qt::QueuedConnection);
}

ServiceReplyReader::Completion ServiceReplyReader::take(std::unordered_map<std::string, Pending>::iterator it)
{
    Completion completion = std::move(it->second.completion);
    killTimer(it->second.timer);
    m_timers.erase(it->second.timer);
    m_pending.erase(it);
    return completion;
}

// A reply that still comes finds no pending request and is dropped.
void ServiceReplyReader::timerEvent(QTimerEvent *event)
{
    const auto timer = m_timers.find(event->timerId());
    if (timer == m_timers.end())
        return QObject::timerEvent(event);
    const auto it = m_pending.find(timer->second);
    Q_ASSERT(it != m_pending.end());
    qCWarning(lcWorkspaceService, "A request timed out without a reply");
    take(it)(ServiceResult::failedWith(ServiceFailure::timedOut()));
}

void ServiceReplyReader::failAll(const ServiceFailure &failure)
{
    for (const auto &[timer, id] : std::exchange(m_timers, {}))
        killTimer(timer);
    for (auto &[id, pending] : std::exchange(m_pending, {}))
        pending.completion(ServiceResult::failedWith(failure));
}

void ServiceReplyReader::receive(const QByteArray &bytes)
{
    const QPointer<ServiceReplyReader> self(this);
    const std::uint64_t output = m_output;
    const char *const data = bytes.constData();
    const auto size = static_cast<std::size_t>(bytes.size());
    std::size_t from = 0;
    while (from < size) {
        if (m_streaming) {
            // Only the newline is looked for here; the bytes are the worker's.
            const auto *newline = static_cast<const char *>(std::memchr(data + from, '\n', size - from));
            const std::size_t end = newline ? static_cast<std::size_t>(newline - data) : size;
            streamOffThread(bytes, from, end);
            if (!newline)
                return;
            finishOffThread();
            from = end + 1;
            continue;
        }
        std::vector<std::string> lines = m_buffer.append(std::string_view(data + from, size - from));
        from = size;
        for (std::string &line : lines) {
            if (isLong(line)) {
                readOffThread(std::move(line));
            } else if (!m_incoming.empty()) {
                m_incoming.push_back(Incoming{.line = std::move(line), .parsed = nullptr, .exitStatus = std::nullopt});
            } else {
                handleLine(line);
                // A completion may have released the reader or seen the child out.
                if (!self || output != m_output)
                    return;
            }
        }
        if (isLong(m_buffer.buffer())) {
            // Its place among the lines is taken now; its bytes go to the worker.
            auto parsed = std::make_shared<Parsed>();
            parsed->line = m_buffer.takeUnfinished();
            // The first long line of a process has no length to go by: room
            // for a large workspace's snapshot, reserved and written only as
            // far as it comes, spares it a dozen regrowths into pages faulted
            // in afresh.
            constexpr std::size_t kFirstLongLine = 16 * 1024 * 1024;
            parsed->expectedBytes = m_longLineBytes > 0 ? m_longLineBytes + m_longLineBytes / 8 : kFirstLongLine;
            m_streamedBytes = parsed->line.size();
            m_streaming = parsed;
            m_incoming.push_back(Incoming{.line = {}, .parsed = std::move(parsed), .exitStatus = std::nullopt});
        }
    }
}

void ServiceReplyReader::endOutput(int status)
{
    if (m_streaming)
        abandonOffThread();
    // Replies that arrived before the exit answer their requests first.
    if (!m_incoming.empty())
        m_incoming.push_back(Incoming{.line = {}, .parsed = nullptr, .exitStatus = status});
    else
        emit exited(status);
}

void ServiceReplyReader::resetOutput()
{
    if (m_streaming)
        abandonOffThread();
    m_buffer = {};
    ++m_output;
}

void ServiceReplyReader::readOffThread(std::string line)
{
    auto parsed = std::make_shared<Parsed>();
    parsed->line = std::move(line);
    m_incoming.push_back(Incoming{.line = {}, .parsed = parsed, .exitStatus = std::nullopt});
    startReading(std::move(parsed));
}

void ServiceReplyReader::streamOffThread(const QByteArray &bytes, std::size_t from, std::size_t to)
{
    if (from == to)
        return;
    m_streamedBytes += to - from;
    // The chunk is shared, not copied; the worker appends it to the line.
    m_reader->start([parsed = m_streaming, bytes, from, to] {
        // Sized for a line as long as the last one (snapshots come again and
        // again at much the same length), rather than regrown and copied a
        // dozen times on its way to megabytes; here, not on the GUI thread,
        // whose allocator would pay for a block this large. Pages reserved
        // and never written cost no memory.
        if (parsed->line.capacity() < parsed->expectedBytes)
            parsed->line.reserve(parsed->expectedBytes);
        parsed->line.append(bytes.constData() + from, to - from);
    });
}

void ServiceReplyReader::finishOffThread()
{
    m_longLineBytes = m_streamedBytes;
    startReading(std::exchange(m_streaming, nullptr));
}

void ServiceReplyReader::abandonOffThread()
{
    m_reader->start([this, parsed = std::exchange(m_streaming, nullptr)] {
        parsed->line = std::string();
        postRead(parsed);
    });
}

void ServiceReplyReader::startReading(std::shared_ptr<Parsed> parsed)
{
    // The requests this line can answer are all pending by now.
    Decoders decoders;
    for (const auto &[id, pending] : m_pending)
        if (pending.decoder)
            decoders.emplace(id, pending.decoder);
    m_reader->start([this, parsed = std::move(parsed), decoders = std::move(decoders)] {
        readLine(*parsed, decoders);
        postRead(parsed);
    });
}

void ServiceReplyReader::postRead(std::shared_ptr<Parsed> parsed)
{
    QMetaObject::invokeMethod(
        this,
        [this, parsed = std::move(parsed)] {
            parsed->done = true;
            drain();
        },
        Qt::QueuedConnection);
}

// Takes effect, in order, what waited behind a long line.
void ServiceReplyReader::drain()
{
    const QPointer<ServiceReplyReader> self(this);
    while (!m_incoming.empty()) {
        if (m_incoming.front().parsed && !m_incoming.front().parsed->done)
            return;
        Incoming item = std::move(m_incoming.front());
        m_incoming.pop_front();
        if (item.exitStatus)
            emit exited(*item.exitStatus);
        else if (item.parsed)
            handleMessage(std::move(item.parsed->message), item.parsed.get());
        else
            handleLine(item.line);
        if (!self)
            return;
    }
}

void ServiceReplyReader::handleLine(const std::string &line)
{
    handleMessage(json::tryParse(line).value_or(json::Value()), nullptr);
}

void ServiceReplyReader::handleMessage(json::Value message, Parsed *parsed)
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
        completion(ServiceResult::failedWith(ServiceFailure::fromErrorObject(&*error)));
        return;
    }
    if (parsed && parsed->decodedHere) {
        completion(
            ServiceResult{.data = json::Value(), .error = parsed->decodeError, .decoded = std::move(parsed->decoded)});
        return;
    }
    const auto data = message.find("data");
    completion(ServiceResult{
        .data = data != message.end() ? std::move(*data) : json::Value(), .error = nullptr, .decoded = {}});
}

bool ServiceReplyReader::handleEvent(const json::Value &message)
{
    using namespace service_event;
    const std::string *kind = textAt(message, "event");
    if (!kind)
        return false;
    if (*kind == event::ready) {
        emit eventArrived(Ready{});
    } else if (*kind == event::changed) {
        emit eventArrived(Changed{});
    } else if (*kind == event::backupChanged) {
        emit eventArrived(BackupChanged{});
    } else if (*kind == event::agentChatActivity) {
        if (const std::string *name = textAt(message, "name")) {
            const std::string *title = textAt(message, "title");
            emit eventArrived(ChatActivity{.name = *name, .title = title ? std::optional(*title) : std::nullopt});
        }
    } else if (*kind == event::taskRun) {
        if (const std::string *task = textAt(message, "task")) {
            const auto sentAt = message.find("sentAt");
            emit eventArrived(TaskRun{.task = *task,
                                      .sentAt = sentAt != message.end() && sentAt->is_number()
                                                    ? std::optional<double>(sentAt->get<double>())
                                                    : std::nullopt});
        }
    } else if (*kind == event::conversationReset) {
        emit eventArrived(ConversationReset{});
    } else if (*kind == event::failed || *kind == event::requestFailed) {
        const auto error = message.find("error");
        ServiceFailure failure = ServiceFailure::fromErrorObject(error != message.end() ? &*error : nullptr);
        if (*kind == event::failed)
            emit eventArrived(Failed{.failure = std::move(failure)});
        else
            emit eventArrived(RequestFailed{.failure = std::move(failure)});
    } else {
        // Not one of ours: read as a reply.
        return false;
    }
    return true;
}

} // namespace quillmere

#include "moc_ServiceReplyReader.cpp"
