#pragma once

#include "pairwell/json/Write.h"
#include "service/records/TaskWork.h"
#include "tests/model/ModelHarness.h"
#include "tests/ui/conversation/ConversationFixtures.h"
#include "ui/task/pane/logic/TaskLogsLoader.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillmere::test {

inline const std::string kChanges = "native_task_changes";
inline const std::string kLogs = "native_task_logs";

inline TaskChangeFile changedFile(std::string path, bool binary = false, std::string status = "modified")
{
    return TaskChangeFile{
        .path = std::move(path), .status = std::move(status), .added = 3, .deleted = 1, .binary = binary};
}

inline TaskChangesResult changesOf(std::vector<TaskChangeFile> files, std::string diff = {})
{
    return TaskChangesResult{.repository = true,
                             .folder = "/work/site",
                             .base = "0123456789",
                             .files = std::move(files),
                             .added = 3,
                             .deleted = 1,
                             .diff = std::move(diff),
                             .truncated = false};
}

inline TaskLogsResult logsOf(std::vector<TaskLogsResult::Output> output, bool withLog)
{
    TaskLogsResult result{.output = std::move(output), .log = std::nullopt};
    if (withLog)
        result.log =
            TaskLogsResult::Log{.path = "/work/runs/r1/agent.log", .text = "started\n", .truncated = {}, .error = {}};
    return result;
}

inline TaskLogsResult::Output outputEntry(std::string title, std::string text, std::string createdAt)
{
    return {.title = std::move(title), .text = std::move(text), .createdAt = std::move(createdAt)};
}

// The poll's wait, ended by the test.
class FakePollTimer : public task::PollTimer
{
public:
    struct State
    {
        int armed = 0;
        std::chrono::milliseconds delay{0};
        std::function<void()> due;
    };

    explicit FakePollTimer(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    void start(std::chrono::milliseconds delay, std::function<void()> due) override
    {
        ++m_state->armed;
        m_state->delay = delay;
        m_state->due = std::move(due);
    }
    void stop() override { m_state->due = nullptr; }

    // Ends the wait; false when none was armed.
    static bool fire(State &state)
    {
        auto due = std::move(state.due);
        state.due = nullptr;
        if (!due)
            return false;
        due();
        return true;
    }

private:
    std::shared_ptr<State> m_state;
};

// Delivers what is already posted, deferred deletions included.
inline void flushEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

inline void runEvent(ModelHarness &h, const std::string &taskId)
{
    h.event({{"event", "task-run"}, {"task", taskId}});
}

} // namespace quillmere::test
