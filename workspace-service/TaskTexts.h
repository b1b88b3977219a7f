#pragma once

#include "pairwell/json/Json.h"
#include "workspace-service/agents/OneShot.h"

#include <QObject>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace quillmere::workspace {

class AgentProcess;

// Texts an agent drafts for a task (a title, a summary, a commit message)
// through its one-shot form: one process per request, in its own process
// group, its output capped, withdrawn on request.
class TaskTexts : public QObject
{
    Q_OBJECT

public:
    struct Answer
    {
        std::optional<std::string> text;
        // When there is no text: the error object of the reply.
        std::optional<pairwell::json::Value> error;
        // What the agent reported using, with or without an answer.
        std::optional<AgentRun::Usage> usage = std::nullopt;
    };
    using Deliver = std::function<void(Answer)>;

    static constexpr std::size_t kMaxOutput = 4 * 1024 * 1024;

    // `withdrawn`: what a request ended by cancel() answers.
    TaskTexts(std::filesystem::path runsFolder, std::chrono::milliseconds timeout,
              std::string withdrawn = "The draft was withdrawn.", QObject *parent = nullptr);
    ~TaskTexts() override;

    // `key` names the request (task and request id); `program` is the
    // agent's absolute path.
    void start(const std::string &key, const std::string &program, const agents::OneShotSpec &oneShot, Deliver deliver);
    // Ends the request's process; its reply says it was withdrawn. False
    // when no such request runs.
    bool cancel(const std::string &key);
    void cancelAll();
    bool running(const std::string &key) const { return m_jobs.count(key) != 0; }

private:
    struct Job;
    void finish(const std::string &key, Answer answer);

    std::filesystem::path m_runsFolder;
    std::chrono::milliseconds m_timeout;
    std::string m_withdrawn;
    std::map<std::string, std::unique_ptr<Job>> m_jobs;
};

} // namespace quillmere::workspace
