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

json::Value encode(const CompanionCouncilCommand &command)
{
    return json::encodeFields(command);
}

} // namespace pairwell
