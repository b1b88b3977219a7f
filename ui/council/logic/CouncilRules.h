#pragma once

#include "service/ops/AgentOperations.h"
#include "service/records/AgentOptions.h"
#include "service/records/AgentTools.h"
#include "service/records/WorkItem.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quillmere::council {

// How often the shown run is read again while it is active.
inline constexpr std::chrono::milliseconds kPollInterval{650};
// The longest question, in UTF-16 code units as typed.
inline constexpr qsizetype kMaxQuestion = 2500;
// Files that may be shared with one question.
inline constexpr std::size_t kMaxFiles = 2;
// Tries of one adviser, and of the recommendation, within one run.
inline constexpr std::int64_t kMaxAttempts = 3;

using EffortLists = std::map<Agent, std::vector<AgentEffortOptions::Model>>;

// What the user picked per agent; a pick overrides the seat's default.
struct SeatPicks
{
    std::map<Agent, std::string> models;
    std::map<Agent, std::string> efforts;
    EffortLists available;
};

// An active run is polled and may be canceled.
bool isActive(const std::optional<Run> &run);

QString agentName(Agent agent);
// "xhigh" reads "Extra high"; any other effort has each word capitalised.
QString effortLabel(const std::string &effort);
// The title of the first of the seat's choices with that id, else the id.
QString modelLabel(const SeatOptions &seat, const std::string &id);
QString runStateLabel(const std::string &state);
QString seatStateLabel(const std::optional<std::string> &state);
// Input tokens, output tokens and the estimated cost, each only when known.
QStringList usageTexts(const AgentRun::Usage &usage, const QLocale &locale = QLocale());

std::string selectedModel(const SeatOptions &seat, const SeatPicks &picks);
std::vector<std::string> supportedEfforts(const SeatOptions &seat, const std::string &model,
                                          const EffortLists &available);
std::string selectedEffort(const SeatOptions &seat, const SeatPicks &picks);
// The seat's choices the agent reports, and always its default model.
std::vector<pairwell::AgentModelChoice> modelChoices(const SeatOptions &seat, const EffortLists &available);

// The synthesis agent once the options arrive: kept while its seat is
// installed, else the first installed seat's, else kept.
Agent chooseSynthesis(Agent current, const Options &options);
// The agents of the installed seats, in the service's order.
std::vector<Agent> synthesisChoices(const Options &options);

// Whether a preview may be asked for.
bool canReview(bool busy, const std::optional<Options> &options, const QString &question);
bool canStart(bool busy, const Review &review);

// Whether the configuration shows after the first status: always without a
// run, never while it is active, else only when the sheet came with a
// question.
bool editingAfterStatus(const std::optional<Run> &run, const std::string &initialQuestion);

// The preview input as the current configuration gives it, every seat
// included whether installed or not.
struct Configuration
{
    QString question;
    bool includeTitle = false;
    bool includeNotes = false;
    bool includePlan = false;
    std::set<std::string> files;
    Agent synthesis = Agent::gemini;
};
ops::CouncilQuestion previewQuestion(const WorkItem &task, const Options &options, const SeatPicks &picks,
                                     const Configuration &configuration);

// A seat's retry: only in a sheet opened without a run, for a settled run,
// a seat that failed, was unavailable or interrupted, with tries left.
bool offersRetry(const Run &run, const Seat &seat, bool openedForRun);
// "Update recommendation": some adviser answered, tries are left, and the
// recommendation is missing, failed or outdated.
bool offersUpdateRecommendation(const Run &run);

enum class Phase { loading, unavailable, configuration, review, run };
Phase phaseOf(bool hasReview, bool editing, bool hasRun, bool hasOptions, bool hasError);

enum class FooterButton { back, start, cancel, updateRecommendation, newConsultation, viewLast, review };
// The footer's buttons left to right, by the first case that applies.
std::vector<FooterButton> footerButtons(bool hasReview, bool editing, const std::optional<Run> &run,
                                        bool openedForRun);

// The header's one button.
QString headerButtonTitle(const std::optional<Run> &run);

} // namespace quillmere::council
