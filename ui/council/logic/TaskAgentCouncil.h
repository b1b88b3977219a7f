#pragma once

#include "service/records/AgentTools.h"
#include "service/records/WorkItem.h"
#include "ui/council/logic/CouncilRules.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::council {

// The single-shot wait between two status reads; tests move it by hand.
class CouncilTimer
{
public:
    virtual ~CouncilTimer() = default;
    // Replaces any wait still armed.
    virtual void start(std::chrono::milliseconds delay, std::function<void()> due) = 0;
    virtual void stop() = 0;
};

class QtCouncilTimer : public CouncilTimer
{
public:
    QtCouncilTimer();
    void start(std::chrono::milliseconds delay, std::function<void()> due) override;
    void stop() override;

private:
    QTimer m_timer;
    std::function<void()> m_due;
};

// One presentation of the council sheet: what it shows and edits. Made
// afresh with every presentation; only the service keeps a consultation.
struct CouncilState
{
    QString question;
    std::optional<Options> options;
    SeatPicks picks; // models, efforts and the agents' effort lists
    Agent synthesis = Agent::gemini;
    bool includeTitle = false;
    bool includeNotes = false;
    bool includePlan = false;
    std::set<std::string> files; // ids of the chosen task files
    std::optional<Review> review;
    json::Value reviewedInput = json::Value::object(); // the input that gave `review`
    std::string requestID;
    std::optional<Run> run;
    bool editing = true;
    bool busy = false;
    std::optional<QString> error;
    std::set<Agent> expanded; // seats whose answer is open
};

// The Agent Council's working logic: it loads the seats and the task's last
// consultation, previews exactly what will be shared, starts the reviewed
// consultation, follows an active run by reading its status every 650 ms,
// and retries an adviser, rewrites the recommendation or cancels.
//
// Reading (the load, its polling and the effort lists) lives only as long
// as the sheet: `close` drops every late reply. An operation (preview,
// start, retry, cancel) runs on after the sheet has gone, so a start the
// service carried out still clears the composer through `submitted`.
class TaskAgentCouncil : public QObject
{
    Q_OBJECT

public:
    struct Inputs
    {
        WorkItem task;
        std::string initialQuestion;             // the composer's text, untrimmed
        std::optional<std::string> initialRunID; // the run a council result names
        // With the reviewed question of each consultation that starts.
        std::function<void(const std::string &question)> submitted;
    };

    TaskAgentCouncil(WorkspaceModel &model, Inputs inputs, std::unique_ptr<CouncilTimer> timer = {},
                     QObject *parent = nullptr);
    ~TaskAgentCouncil() override;

    // The sheet is shown: loads, then polls until `close`.
    void open();
    // The sheet has gone: its reads end; an operation in flight runs on.
    void close();

    // A newer copy of the task: the next request carries its revision.
    void setTask(WorkItem task) { m_inputs.task = std::move(task); }
    const WorkItem &task() const { return m_inputs.task; }
    const std::optional<std::string> &initialRunID() const { return m_inputs.initialRunID; }
    bool openedForRun() const { return m_inputs.initialRunID.has_value(); }

    const CouncilState &state() const { return m_state; }
    bool canReview() const;
    bool canStart() const;

    // The configuration.
    void setQuestion(const QString &question);
    void setModel(Agent agent, const std::string &model);
    void setEffort(Agent agent, const std::string &effort);
    void setSynthesis(Agent agent);
    void setIncludeTitle(bool on);
    void setIncludeNotes(bool on);
    void setIncludePlan(bool on);
    void setFileChosen(const std::string &id, bool chosen);
    // "New consultation" (true) and "View last consultation" (false).
    void setEditing(bool editing);
    // "Back" from the review.
    void back();
    void toggleAnswer(Agent agent);

    std::string selectedModel(const SeatOptions &seat) const { return council::selectedModel(seat, m_state.picks); }
    std::vector<std::string> supportedEfforts(const SeatOptions &seat, const std::string &model) const
    {
        return council::supportedEfforts(seat, model, m_state.picks.available);
    }
    std::string selectedEffort(const SeatOptions &seat) const { return council::selectedEffort(seat, m_state.picks); }
    std::vector<pairwell::AgentModelChoice> modelChoices(const SeatOptions &seat) const
    {
        return council::modelChoices(seat, m_state.picks.available);
    }

    // The operations; each is dropped while another is in flight.
    void prepare();
    void start();
    void retry(const Run &run, const std::string &agent);
    void cancel(const Run &run);

    // Applies an operation's reply; the controller is null once the sheet
    // has gone.
    using Apply = std::function<void(TaskAgentCouncil *council)>;
    using Action = std::function<QCoro::Task<Apply>()>;
    // Runs `action` as the one operation in flight, not tied to the sheet.
    void perform(Action action);

signals:
    void changed();

private:
    static QCoro::Task<> load(QPointer<TaskAgentCouncil> self, std::uint64_t generation);
    static QCoro::Task<> poll(QPointer<TaskAgentCouncil> self, std::uint64_t generation);
    static QCoro::Task<> loadEfforts(QPointer<TaskAgentCouncil> self, std::uint64_t generation);
    static QCoro::Task<> runOperation(QPointer<TaskAgentCouncil> self, Action action);
    void armPoll();
    bool polls() const;
    // The effort lists follow `editing`: read again each time it turns true,
    // and a read under way is dropped when it changes.
    void applyEditing(bool editing);
    Configuration configuration() const;

    WorkspaceModel &m_model;
    Inputs m_inputs;
    std::unique_ptr<CouncilTimer> m_timer;
    CouncilState m_state;
    std::uint64_t m_generation = 0;        // of the load and its polling
    std::uint64_t m_effortsGeneration = 0; // of the effort lists
    bool m_open = false;
};

} // namespace quillmere::council
