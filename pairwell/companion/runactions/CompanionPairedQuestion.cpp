#include "pairwell/companion/runactions/CompanionPairedQuestion.h"

#include "pairwell/companion/core/CompanionSigning.h"
#include "pairwell/companion/runactions/RunActionRecords.h"
#include "pairwell/crypto/Crypto.h"
#include "pairwell/markdown/MarkdownText.h"

#include <algorithm>
#include <set>

namespace pairwell {

namespace {

using Question = CompanionPairedQuestion::Question;
using Choice = Question::Choice;

constexpr std::size_t kLongestId = 150;
constexpr std::size_t kLongestQuestionText = 4800;
constexpr std::size_t kLongestChoiceTitle = 600;
constexpr std::size_t kLongestChoiceDetail = 2000;
constexpr std::size_t kLongestPermissionTitle = 1500;
constexpr std::size_t kLongestPermissionDetails = 4000;
constexpr std::size_t kMostQuestions = 8;
constexpr std::size_t kMostChoices = 12;

using runactions::requireValid;

bool holds(const std::string &text, std::size_t least, std::size_t most)
{
    return text.size() >= least && text.size() <= most;
}

// Whether the ids are pairwise different as Unicode text.
template <class Range, class Id> bool distinct(const Range &items, Id idOf)
{
    std::set<std::string> seen;
    for (const auto &item : items)
        if (!seen.insert(mdtext::nfc(idOf(item))).second)
            return false;
    return true;
}

void validateChoices(const Question &question)
{
    requireValid(holds(question.id, 1, kLongestId));
    requireValid(holds(question.text, 1, kLongestQuestionText));
    requireValid(!question.choices.empty() && question.choices.size() <= kMostChoices);
    requireValid(distinct(question.choices, [](const Choice &c) -> const std::string & { return c.id; }));
    for (const Choice &choice : question.choices) {
        requireValid(holds(choice.id, 1, kLongestId));
        requireValid(holds(choice.title, 1, kLongestChoiceTitle));
        requireValid(choice.detail.size() <= kLongestChoiceDetail);
    }
}

bool answers(const Question &question, const std::vector<std::string> &picked)
{
    if (picked.empty() || (question.multiple ? picked.size() > question.choices.size() : picked.size() != 1))
        return false;
    std::set<std::string> offered;
    for (const Choice &choice : question.choices)
        offered.insert(mdtext::nfc(choice.id));
    std::set<std::string> seen;
    for (const std::string &id : picked) {
        const std::string normal = mdtext::nfc(id);
        if (!seen.insert(normal).second || !offered.contains(normal))
            return false;
    }
    return true;
}

} // namespace

CompanionCommandScope CompanionPairedQuestion::scope() const
{
    return permission ? CompanionCommandScope::approve : CompanionCommandScope::answer;
}

void CompanionPairedQuestion::validate() const
{
    requireValid(holds(taskID, 1, kLongestId));
    requireValid(holds(runID, 1, kLongestId));
    requireValid(taskRevision >= 1);
    requireValid(holds(requestID, 1, kLongestId));
    requireValid(requestDigest.size() == crypto::kSha256Size);
    if (permission) {
        requireValid(questions.empty());
        requireValid(holds(permission->title, 1, kLongestPermissionTitle));
        requireValid(holds(permission->details, 1, kLongestPermissionDetails));
        return;
    }
    requireValid(!questions.empty() && questions.size() <= kMostQuestions);
    requireValid(distinct(questions, [](const Question &q) -> const std::string & { return q.id; }));
    for (const Question &question : questions)
        validateChoices(question);
}

bool CompanionPairedQuestion::canAnswer(const std::map<std::string, std::vector<std::string>> &choices) const
{
    if (permission || choices.size() != questions.size())
        return false;
    // Keys are looked up as Unicode text; two keys of one text cannot both
    // name a question, so such a map answers nothing.
    std::map<std::string, const std::vector<std::string> *> byText;
    for (const auto &[id, picked] : choices)
        if (!byText.emplace(mdtext::nfc(id), &picked).second)
            return false;
    return std::ranges::all_of(questions, [&](const Question &question) {
        const auto found = byText.find(mdtext::nfc(question.id));
        return found != byText.end() && answers(question, *found->second);
    });
}

json::Bytes SignedCompanionQuestion::bytes(const Payload &payload)
{
    return companionSignedBytes(kCompanionQuestionLabel, encode(payload),
                                {.escapeSlashes = false, .maximumJsonSize = std::nullopt});
}

json::Value encode(const CompanionPairedQuestion &question)
{
    return json::encodeFields(question);
}

json::Value encode(const SignedCompanionQuestion::Payload &payload)
{
    return json::encodeFields(payload);
}

json::Value encode(const SignedCompanionQuestion &signedQuestion)
{
    return json::encodeFields(signedQuestion);
}

json::Value encode(const CompanionPairedAnswer &answer)
{
    return json::encodeFields(answer);
}

} // namespace pairwell
