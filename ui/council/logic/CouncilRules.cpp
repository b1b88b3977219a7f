#include "ui/council/logic/CouncilRules.h"

#include "ui/task/inspector/logic/InspectorRules.h"

#include <algorithm>

namespace quillmere::council {

namespace {

bool containsText(const std::vector<std::string> &list, const std::string &text)
{
    return std::find(list.begin(), list.end(), text) != list.end();
}

const std::vector<AgentEffortOptions::Model> *effortListOf(const EffortLists &available, Agent agent)
{
    const auto it = available.find(agent);
    return it == available.end() ? nullptr : &it->second;
}

} // namespace

bool isActive(const std::optional<Run> &run)
{
    return run && run->isActive();
}

QString agentName(Agent agent)
{
    switch (agent) {
    case Agent::claude:
        return QStringLiteral("Claude");
    case Agent::codex:
        return QStringLiteral("Codex");
    case Agent::gemini:
        return QStringLiteral("Gemini");
    }
    return {};
}

QString effortLabel(const std::string &effort)
{
    if (effort == "xhigh")
        return QStringLiteral("Extra high");
    QString text = QString::fromStdString(effort);
    bool wordStart = true;
    for (QChar &c : text) {
        const bool separator = c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')
                               || c == QLatin1Char('\r');
        if (separator) {
            wordStart = true;
            continue;
        }
        c = wordStart ? c.toUpper() : c.toLower();
        wordStart = false;
    }
    return text;
}

QString modelLabel(const SeatOptions &seat, const std::string &id)
{
    for (const pairwell::AgentModelChoice &choice : seat.choices)
        if (choice.id == id)
            return QString::fromStdString(choice.title);
    return QString::fromStdString(id);
}

QString runStateLabel(const std::string &state)
{
    switch (runStateOf(state)) {
    case RunState::consulting:
        return QStringLiteral("Advisers are working");
    case RunState::synthesizing:
        return QStringLiteral("Writing the recommendation");
    case RunState::complete:
        return QStringLiteral("Consultation complete");
    case RunState::partial:
        return QStringLiteral("Partial result");
    case RunState::canceled:
        return QStringLiteral("Consultation canceled");
    case RunState::interrupted:
        break;
    }
    return QStringLiteral("Consultation interrupted");
}

QString seatStateLabel(const std::optional<std::string> &state)
{
    const auto known = seatStateOf(state);
    if (!known)
        return QStringLiteral("Ready");
    switch (*known) {
    case SeatState::working:
        return QStringLiteral("Working");
    case SeatState::queued:
        return QStringLiteral("Queued");
    case SeatState::answered:
        return QStringLiteral("Answered");
    case SeatState::unavailable:
        return QStringLiteral("Unavailable");
    case SeatState::failed:
        return QStringLiteral("Couldn’t answer");
    case SeatState::interrupted:
        return QStringLiteral("Interrupted");
    }
    return QStringLiteral("Ready");
}

QStringList usageTexts(const AgentRun::Usage &usage, const QLocale &locale)
{
    QStringList texts;
    if (usage.inputTokens)
        texts << locale.toString(qlonglong(*usage.inputTokens)) + QStringLiteral(" input tokens");
    if (usage.outputTokens)
        texts << locale.toString(qlonglong(*usage.outputTokens)) + QStringLiteral(" output tokens");
    if (const auto cost = usage.costEstimateUSD) {
        // Nothing below a cent is worth a figure, not even nothing at all.
        if (*cost < 0.01)
            texts << QStringLiteral("Estimated cost < $0.01");
        else
            texts << QStringLiteral("Estimated cost ") + task::inspector::costText(*cost, locale);
    }
    return texts;
}

std::string selectedModel(const SeatOptions &seat, const SeatPicks &picks)
{
    const auto it = picks.models.find(seat.agent);
    return it == picks.models.end() ? seat.model : it->second;
}

std::vector<std::string> supportedEfforts(const SeatOptions &seat, const std::string &model,
                                          const EffortLists &available)
{
    if (const auto *models = effortListOf(available, seat.agent))
        for (const AgentEffortOptions::Model &m : *models)
            if (m.id == model)
                return m.efforts;
    // A seat without an effort (its agent takes none) offers none.
    if (seat.effort.empty())
        return {};
    return {seat.effort};
}

std::string selectedEffort(const SeatOptions &seat, const SeatPicks &picks)
{
    const std::vector<std::string> supported = supportedEfforts(seat, selectedModel(seat, picks), picks.available);
    const auto picked = picks.efforts.find(seat.agent);
    if (picked != picks.efforts.end() && containsText(supported, picked->second))
        return picked->second;
    if (supported.empty() || containsText(supported, seat.effort))
        return seat.effort;
    return supported.front();
}

std::vector<pairwell::AgentModelChoice> modelChoices(const SeatOptions &seat, const EffortLists &available)
{
    std::vector<std::string> reported;
    if (const auto *models = effortListOf(available, seat.agent))
        for (const AgentEffortOptions::Model &m : *models)
            reported.push_back(m.id);
    std::vector<pairwell::AgentModelChoice> choices;
    for (const pairwell::AgentModelChoice &choice : seat.choices)
        if (choice.id == seat.model || containsText(reported, choice.id))
            choices.push_back(choice);
    return choices;
}

Agent chooseSynthesis(Agent current, const Options &options)
{
    for (const SeatOptions &seat : options.seats)
        if (seat.agent == current && seat.installed)
            return current;
    for (const SeatOptions &seat : options.seats)
        if (seat.installed)
            return seat.agent;
    return current;
}

std::vector<Agent> synthesisChoices(const Options &options)
{
    std::vector<Agent> agents;
    for (const SeatOptions &seat : options.seats)
        if (seat.installed)
            agents.push_back(seat.agent);
    return agents;
}

bool canReview(bool busy, const std::optional<Options> &options, const QString &question)
{
    if (busy || !options)
        return false;
    if (std::none_of(options->seats.begin(), options->seats.end(), [](const SeatOptions &s) { return s.installed; }))
        return false;
    if (question.size() > kMaxQuestion)
        return false;
    return !question.trimmed().isEmpty();
}

bool canStart(bool busy, const Review &review)
{
    return !busy
           && std::any_of(review.seats.begin(), review.seats.end(), [](const Seat &seat) { return seat.installed; });
}

bool editingAfterStatus(const std::optional<Run> &run, const std::string &initialQuestion)
{
    if (!run)
        return true;
    if (run->isActive())
        return false;
    return !initialQuestion.empty();
}

ops::CouncilQuestion previewQuestion(const WorkItem &task, const Options &options, const SeatPicks &picks,
                                     const Configuration &configuration)
{
    ops::CouncilQuestion q{.taskId = task.id,
                           .expectedRevision = task.revision,
                           .question = configuration.question.toStdString(),
                           .includeTitle = configuration.includeTitle,
                           .includeNotes = configuration.includeNotes,
                           .includePlan = configuration.includePlan,
                           .files = {configuration.files.begin(), configuration.files.end()},
                           .seats = {},
                           .synthesis = std::string(json::textOf(configuration.synthesis))};
    for (const SeatOptions &seat : options.seats)
        q.seats.push_back({.agent = std::string(json::textOf(seat.agent)),
                           .model = selectedModel(seat, picks),
                           .effort = selectedEffort(seat, picks)});
    return q;
}

bool offersRetry(const Run &run, const Seat &seat, bool openedForRun)
{
    const auto state = seatStateOf(seat.state);
    return !openedForRun && !run.isActive() && state && isRetryable(*state)
           && (!seat.attempts || *seat.attempts < kMaxAttempts);
}

bool offersUpdateRecommendation(const Run &run)
{
    const bool answered = std::any_of(run.seats.begin(), run.seats.end(), [](const Seat &s) { return s.answer; });
    const bool triesLeft = !run.synthesisAttempts || *run.synthesisAttempts < kMaxAttempts;
    const bool current = run.synthesisStateIs(SeatState::answered) && run.recommendationOutdated != true;
    return answered && triesLeft && !current;
}

Phase phaseOf(bool hasReview, bool editing, bool hasRun, bool hasOptions, bool hasError)
{
    if (hasReview)
        return Phase::review;
    if (!editing && hasRun)
        return Phase::run;
    if (hasOptions)
        return Phase::configuration;
    return hasError ? Phase::unavailable : Phase::loading;
}

std::vector<FooterButton> footerButtons(bool hasReview, bool editing, const std::optional<Run> &run,
                                        bool openedForRun)
{
    if (hasReview)
        return {FooterButton::back, FooterButton::start};
    if (!editing && run && !openedForRun) {
        if (run->isActive())
            return {FooterButton::cancel};
        if (offersUpdateRecommendation(*run))
            return {FooterButton::updateRecommendation, FooterButton::newConsultation};
        return {FooterButton::newConsultation};
    }
    if (editing) {
        if (run)
            return {FooterButton::viewLast, FooterButton::review};
        return {FooterButton::review};
    }
    return {};
}

QString headerButtonTitle(const std::optional<Run> &run)
{
    return isActive(run) ? QStringLiteral("Run in background") : QStringLiteral("Close");
}

} // namespace quillmere::council
