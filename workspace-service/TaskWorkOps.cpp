// What the task work pane reads: a task's changes, computed with git off the
// event loop, and its run's command output and log file.
#include "pairwell/json/Utf8.h"
#include "service/records/TaskWork.h"
#include "workspace-service/OperationHandlers.h"
#include "workspace-service/Tasks.h"
#include "workspace-service/runner/ConversationStore.h"
#include "workspace-service/runner/RunStore.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere::workspace {

namespace {

// The end of a run's log the pane shows.
constexpr std::size_t kMaxLogTail = 65'536;
// The end of each command's output, and how many of the newest commands.
constexpr std::size_t kMaxOutputText = 16 * 1024;
constexpr int kMaxOutputs = 200;

// The newest `limit` bytes of a text, cut on a character's boundary, "…"
// first when cut.
std::string newestPart(std::string text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    std::size_t from = text.size() - limit;
    while (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80)
        ++from;
    return "…" + text.substr(from);
}

TaskLogsResult::Log readLog(const std::string &path)
{
    TaskLogsResult::Log log{.path = path, .text = {}, .truncated = std::nullopt, .error = std::nullopt};
    // Never blocks: a FIFO or a device put where the log was is refused
    // before anything is read from it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        log.error = errno == ENOENT ? "The run’s log file is gone." : "Quillmere couldn’t open the run’s log file.";
        return log;
    }
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        log.error = "The run’s log isn’t a regular file, so Quillmere didn’t read it.";
        return log;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    const std::size_t from = size > kMaxLogTail ? size - kMaxLogTail : 0;
    std::string text(size - from, '\0');
    std::size_t have = 0;
    while (have < text.size()) {
        const ssize_t n = ::pread(fd, text.data() + have, text.size() - have, static_cast<off_t>(from + have));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        have += static_cast<std::size_t>(n);
    }
    ::close(fd);
    text.resize(have);
    if (from > 0) {
        // The cut may fall inside a character: start at the next whole one.
        std::size_t start = 0;
        while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            ++start;
        text.erase(0, start);
        log.truncated = true;
    }
    log.text = pairwell::json::wellFormedUtf8(text);
    return log;
}

} // namespace

namespace ops {

Value taskLogs(Ctx &ctx, const Input &in)
{
    const TaskRow task = requireTask(ctx.db, in.text("task"));
    TaskLogsResult result;
    const auto run = latestRunOf(ctx.db, task.id);
    if (!run)
        return encode(result);
    // The newest outputs, shown oldest first.
    auto outputs = sql::loadAll<EventRow, "WHERE run_id = ?1 AND kind = 'output' ORDER BY created_at DESC, seq DESC "
                                          "LIMIT ?2">(ctx.db, run->run.id, kMaxOutputs);
    for (auto event = outputs.rbegin(); event != outputs.rend(); ++event)
        result.output.push_back({.title = std::move(event->title),
                                 .text = newestPart(std::move(event->text), kMaxOutputText),
                                 .createdAt = std::move(event->createdAt)});
    if (run->run.logPath) {
        std::error_code ec;
        // A run that never started has no log yet.
        if (std::filesystem::exists(std::filesystem::symlink_status(*run->run.logPath, ec)))
            result.log = readLog(*run->run.logPath);
    }
    return encode(result);
}

} // namespace ops

} // namespace quillmere::workspace
