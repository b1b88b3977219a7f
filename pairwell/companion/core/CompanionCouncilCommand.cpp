#include "pairwell/companion/core/CompanionCouncilCommand.h"

#include "pairwell/companion/PhoneAgent.h"
#include "pairwell/companion/core/CompanionAuthorizationError.h"
#include "pairwell/companion/core/TextMeasures.h"

#include <algorithm>

namespace pairwell {

namespace {

using Action = CompanionCouncilCommand::Action;

constexpr std::string_view kEffortWords[] = {"low", "medium", "high", "xhigh", "max"};

bool isProvider(std::string_view name)
{
    return json::valueOf<PhoneAgent>(name).has_value();
}

void validateDraft(const CompanionCouncilCommand::Draft &draft)
{
    requireValidPayload(!text::isBlank(draft.question));
    requireValidPayload(text::utf16Length(draft.question) <= 2500);
    requireValidPayload(draft.files.size() <= 2);
    requireValidPayload(draft.files.size() < 2 || draft.files[0] != draft.files[1]);
    requireValidPayload(std::all_of(draft.files.begin(), draft.files.end(), text::isUuidText));
    requireValidPayload(isProvider(draft.synthesis));
    requireValidPayload(draft.seats.size() <= 3);
    for (const auto &[key, seat] : draft.seats) {
        requireValidPayload(isProvider(key));
        requireValidPayload(!seat.model.empty() && seat.model.size() <= 160);
        requireValidPayload(std::find(std::begin(kEffortWords), std::end(kEffortWords), seat.effort)
                            != std::end(kEffortWords));
    }
}

} // namespace

void CompanionCouncilCommand::validate(std::string_view runID) const
{
    const bool runIsUuid = text::isUuidText(runID);
    const bool runIsLatestOrUuid = runIsUuid || runID == "latest";
    const bool adviserValid = adviser && (isProvider(*adviser) || *adviser == kSynthesisAdviser);
    const bool fingerprintValid = fingerprint && text::isLowerHex64(*fingerprint);

    bool rowMet = false;
    switch (action) {
    case Action::options:
    case Action::status:
        rowMet = runIsLatestOrUuid && !draft && !fingerprint && !adviser && !attempt;
        break;
    case Action::preview:
        rowMet = runIsUuid && draft && !fingerprint && !adviser && !attempt;
        break;
    case Action::start:
        rowMet = runIsUuid && draft && fingerprintValid && !adviser && !attempt;
        break;
    case Action::advice:
        rowMet = runIsUuid && !draft && !fingerprint && adviserValid && !attempt;
        break;
    case Action::cancel:
        rowMet = runIsUuid && !draft && fingerprintValid && !adviser && !attempt;
        break;
    case Action::retry:
        rowMet = runIsUuid && !draft && fingerprintValid && adviserValid && attempt && *attempt >= 0 && *attempt <= 2;
        break;
    }
    requireValidPayload(rowMet);
    if (draft)
        validateDraft(*draft);
}

CompanionCouncilCommand::Selection decode(const json::Value &v, const json::Path &p,
                                          json::Tag<CompanionCouncilCommand::Selection>)
{
    const json::Object o(v, p);
    return {.model = o.required<std::string>("model"), .effort = o.required<std::string>("effort")};
}

CompanionCouncilCommand::Draft decode(const json::Value &v, const json::Path &p,
                                      json::Tag<CompanionCouncilCommand::Draft>)
{
    const json::Object o(v, p);
    return {
        .question = o.required<std::string>("question"),
        .includeTitle = o.required<bool>("includeTitle"),
        .includeNotes = o.required<bool>("includeNotes"),
        .includePlan = o.required<bool>("includePlan"),
        .files = o.required<std::vector<std::string>>("files"),
        .synthesis = o.required<std::string>("synthesis"),
        .seats = o.required<std::map<std::string, CompanionCouncilCommand::Selection>>("seats"),
    };
}

CompanionCouncilCommand decode(const json::Value &v, const json::Path &p, json::Tag<CompanionCouncilCommand>)
{
    const json::Object o(v, p);
    return {
        .action = o.required<Action>("action"),
        .draft = o.optional<CompanionCouncilCommand::Draft>("draft"),
        .fingerprint = o.optional<std::string>("fingerprint"),
        .adviser = o.optional<std::string>("adviser"),
        .attempt = o.optional<std::int64_t>("attempt"),
    };
}

json::Value encode(const CompanionCouncilCommand &command)
{
    json::Value out = {{"action", std::string(json::textOf(command.action))}};
    if (const auto &d = command.draft) {
        json::Value seats = json::Value::object();
        for (const auto &[key, seat] : d->seats)
            seats[key] = {{"model", seat.model}, {"effort", seat.effort}};
        out["draft"] = {
            {"question", d->question},
            {"includeTitle", d->includeTitle},
            {"includeNotes", d->includeNotes},
            {"includePlan", d->includePlan},
            {"files", d->files},
            {"synthesis", d->synthesis},
            {"seats", std::move(seats)},
        };
    }
    if (command.fingerprint)
        out["fingerprint"] = *command.fingerprint;
    if (command.adviser)
        out["adviser"] = *command.adviser;
    if (command.attempt)
        out["attempt"] = *command.attempt;
    return out;
}

} // namespace pairwell
