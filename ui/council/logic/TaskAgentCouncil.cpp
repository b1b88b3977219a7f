#include "ui/council/logic/TaskAgentCouncil.h"

#include "model/WorkspaceModel.h"
#include "service/ServiceFailure.h"
#include "service/ops/OperationRequest.h"

#include <array>

namespace quillmere::council {

namespace {

QString failureText()
{
    return QString::fromStdString(describeFailure(std::current_exception()));
}

// One agent's effort list; a failure counts as none and is not reported.
QCoro::Task<std::optional<AgentEffortOptions>> effortsOf(WorkspaceModel *model, std::string agent)
{
    try {
        auto request = ops::agentEfforts(agent);
        co_return co_await model->send(std::move(request));
    } catch (...) {
        co_return std::nullopt;
    }
}

} // namespace

QtCouncilTimer::QtCouncilTimer()
{
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        if (auto due = std::move(m_due))
            due();
    });
}

void QtCouncilTimer::start(std::chrono::milliseconds delay, std::function<void()> due)
{
    m_due = std::move(due);
    m_timer.start(delay);
}

void QtCouncilTimer::stop()
{
    m_timer.stop();
    m_due = nullptr;
}

TaskAgentCouncil::TaskAgentCouncil(WorkspaceModel &model, Inputs inputs, std::unique_ptr<CouncilTimer> timer,
                                   QObject *parent)
    : QObject(parent), m_model(model), m_inputs(std::move(inputs)),
      m_timer(timer ? std::move(timer) : std::make_unique<QtCouncilTimer>())
{
    m_state.requestID = ops::newRequestId();
}

TaskAgentCouncil::~TaskAgentCouncil() = default;

void TaskAgentCouncil::open()
{
    if (m_open)
        return;
    m_open = true;
    load(QPointer<TaskAgentCouncil>(this), ++m_generation);
    if (m_state.editing)
        loadEfforts(QPointer<TaskAgentCouncil>(this), ++m_effortsGeneration);
}

void TaskAgentCouncil::close()
{
    m_open = false;
    ++m_generation;
    ++m_effortsGeneration;
    m_timer->stop();
}

bool TaskAgentCouncil::canReview() const
{
    return council::canReview(m_state.busy, m_state.options, m_state.question);
}

bool TaskAgentCouncil::canStart() const
{
    return m_state.review && council::canStart(m_state.busy, *m_state.review);
}

Configuration TaskAgentCouncil::configuration() const
{
    return {.question = m_state.question,
            .includeTitle = m_state.includeTitle,
            .includeNotes = m_state.includeNotes,
            .includePlan = m_state.includePlan,
            .files = m_state.files,
            .synthesis = m_state.synthesis};
}

QCoro::Task<> TaskAgentCouncil::load(QPointer<TaskAgentCouncil> self, std::uint64_t generation)
{
    WorkspaceModel *model = &self->m_model;
    std::optional<Options> options;
    QString failure;
    try {
        auto request = ops::councilOptions(self->m_inputs.task.id);
        options = co_await model->send(std::move(request));
    } catch (...) {
        failure = failureText();
    }
    if (!self || generation != self->m_generation)
        co_return;
    CouncilState &s = self->m_state;
    if (!options) {
        // The composer's text is not taken over, and the status not asked.
        s.error = failure;
        emit self->changed();
        self->armPoll();
        co_return;
    }
    s.options = std::move(options);
    s.question = QString::fromStdString(self->m_inputs.initialQuestion);
    s.synthesis = chooseSynthesis(s.synthesis, *s.options);
    emit self->changed();

    std::optional<Status> status;
    try {
        auto request = ops::councilStatus(self->m_inputs.task.id, self->m_inputs.initialRunID);
        status = co_await model->send(std::move(request));
    } catch (...) {
        failure = failureText();
    }
    if (!self || generation != self->m_generation)
        co_return;
    if (status) {
        self->m_state.run = std::move(status->run);
        self->applyEditing(editingAfterStatus(self->m_state.run, self->m_inputs.initialQuestion));
    } else {
        self->m_state.error = failure;
    }
    emit self->changed();
    self->armPoll();
}

bool TaskAgentCouncil::polls() const
{
    return !m_state.editing && isActive(m_state.run) && !m_state.busy;
}

// Armed only after a reply, so reads of a slow service never overlap; the
// loop wakes for the sheet's whole life and reads only while it should.
void TaskAgentCouncil::armPoll()
{
    if (!m_open)
        return;
    m_timer->start(kPollInterval, [this, generation = m_generation] {
        if (generation == m_generation)
            poll(QPointer<TaskAgentCouncil>(this), generation);
    });
}

QCoro::Task<> TaskAgentCouncil::poll(QPointer<TaskAgentCouncil> self, std::uint64_t generation)
{
    if (!self->polls()) {
        self->armPoll();
        co_return;
    }
    WorkspaceModel *model = &self->m_model;
    std::optional<Status> status;
    try {
        // The task's newest run, also in a sheet opened for a given one.
        auto request = ops::councilStatus<std::optional<Status>>(self->m_inputs.task.id, std::nullopt);
        status = co_await model->send(std::move(request));
    } catch (...) {
        // A failed read changes nothing; the next one comes as usual.
    }
    if (!self || generation != self->m_generation)
        co_return;
    if (status && !(status->run == self->m_state.run)) {
        self->m_state.run = std::move(status->run);
        emit self->changed();
    }
    self->armPoll();
}

QCoro::Task<> TaskAgentCouncil::loadEfforts(QPointer<TaskAgentCouncil> self, std::uint64_t generation)
{
    WorkspaceModel *model = &self->m_model;
    // All three are asked before the first is awaited, so they run together.
    auto claude = effortsOf(model, "claude-code");
    auto codex = effortsOf(model, "codex");
    auto gemini = effortsOf(model, "gemini");
    std::array<std::optional<AgentEffortOptions>, 3> replies;
    replies[0] = co_await std::move(claude);
    replies[1] = co_await std::move(codex);
    replies[2] = co_await std::move(gemini);
    if (!self || generation != self->m_effortsGeneration)
        co_return;
    bool any = false;
    for (std::size_t i = 0; i < replies.size(); ++i)
        if (replies[i]) {
            self->m_state.picks.available[kAllAgents[i]] = std::move(replies[i]->models);
            any = true;
        }
    if (any)
        emit self->changed();
}

void TaskAgentCouncil::applyEditing(bool editing)
{
    if (editing == m_state.editing)
        return;
    m_state.editing = editing;
    ++m_effortsGeneration;
    if (editing && m_open)
        loadEfforts(QPointer<TaskAgentCouncil>(this), m_effortsGeneration);
}

void TaskAgentCouncil::perform(Action action)
{
    if (m_state.busy)
        return;
    m_state.busy = true;
    m_state.error.reset();
    emit changed();
    runOperation(QPointer<TaskAgentCouncil>(this), std::move(action));
}

QCoro::Task<> TaskAgentCouncil::runOperation(QPointer<TaskAgentCouncil> self, Action action)
{
    Apply apply;
    QString failure;
    try {
        apply = co_await action();
    } catch (...) {
        failure = failureText();
    }
    // Applied also once the sheet has gone: a start still reports itself.
    if (apply)
        apply(self.data());
    if (!self)
        co_return;
    if (!apply)
        self->m_state.error = failure;
    self->m_state.busy = false;
    emit self->changed();
}

void TaskAgentCouncil::prepare()
{
    if (!m_state.options || m_state.busy)
        return;
    auto request = ops::councilPreview(previewQuestion(m_inputs.task, *m_state.options, m_state.picks, configuration()));
    perform([model = &m_model, request = std::move(request)]() -> QCoro::Task<Apply> {
        auto call = request;
        Review review = co_await model->send(std::move(call));
        co_return [input = request.input, review = std::move(review)](TaskAgentCouncil *c) {
            if (!c)
                return;
            c->m_state.reviewedInput = input;
            c->m_state.requestID = ops::newRequestId();
            c->m_state.review = review;
        };
    });
}

void TaskAgentCouncil::start()
{
    if (!m_state.review)
        return;
    // The reviewed input as it was sent, never the configuration as it is now.
    auto request = ops::councilStart(m_state.reviewedInput, m_state.requestID, m_state.review->fingerprint);
    perform([model = &m_model, request = std::move(request), question = m_state.review->question,
             submitted = m_inputs.submitted]() -> QCoro::Task<Apply> {
        auto call = request;
        Run run = co_await model->send(std::move(call));
        co_return [run = std::move(run), question, submitted](TaskAgentCouncil *c) {
            if (c) {
                c->m_state.review.reset();
                c->m_state.run = run;
                c->applyEditing(false);
            }
            if (submitted)
                submitted(question);
        };
    });
}

void TaskAgentCouncil::retry(const Run &run, const std::string &agent)
{
    auto request = ops::councilRetry(m_inputs.task.id, run.id, agent);
    perform([model = &m_model, request = std::move(request)]() -> QCoro::Task<Apply> {
        auto call = request;
        std::optional<Run> reply = co_await model->send(std::move(call));
        co_return [reply = std::move(reply)](TaskAgentCouncil *c) {
            if (c)
                c->m_state.run = reply;
        };
    });
}

void TaskAgentCouncil::cancel(const Run &run)
{
    auto request = ops::councilCancel(m_inputs.task.id, run.id);
    perform([model = &m_model, request = std::move(request)]() -> QCoro::Task<Apply> {
        auto call = request;
        std::optional<Run> reply = co_await model->send(std::move(call));
        co_return [reply = std::move(reply)](TaskAgentCouncil *c) {
            if (c)
                c->m_state.run = reply;
        };
    });
}

void TaskAgentCouncil::setQuestion(const QString &question)
{
    if (question == m_state.question)
        return;
    m_state.question = question;
    emit changed();
}

void TaskAgentCouncil::setModel(Agent agent, const std::string &model)
{
    m_state.picks.models[agent] = model;
    emit changed();
}

void TaskAgentCouncil::setEffort(Agent agent, const std::string &effort)
{
    m_state.picks.efforts[agent] = effort;
    emit changed();
}

void TaskAgentCouncil::setSynthesis(Agent agent)
{
    if (agent == m_state.synthesis)
        return;
    m_state.synthesis = agent;
    emit changed();
}

void TaskAgentCouncil::setIncludeTitle(bool on)
{
    m_state.includeTitle = on;
    emit changed();
}

void TaskAgentCouncil::setIncludeNotes(bool on)
{
    m_state.includeNotes = on;
    emit changed();
}

void TaskAgentCouncil::setIncludePlan(bool on)
{
    m_state.includePlan = on;
    emit changed();
}

void TaskAgentCouncil::setFileChosen(const std::string &id, bool chosen)
{
    if (!chosen)
        m_state.files.erase(id);
    else if (m_state.files.size() < kMaxFiles)
        m_state.files.insert(id);
    emit changed();
}

void TaskAgentCouncil::setEditing(bool editing)
{
    applyEditing(editing);
    emit changed();
}

void TaskAgentCouncil::back()
{
    m_state.review.reset();
    emit changed();
}

void TaskAgentCouncil::toggleAnswer(Agent agent)
{
    if (!m_state.expanded.erase(agent))
        m_state.expanded.insert(agent);
    emit changed();
}

} // namespace quillmere::council

#include "moc_TaskAgentCouncil.cpp"
