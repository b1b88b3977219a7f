#include "pairwell/companion/runactions/CompanionPairedQuestion.h"

#include "pairwell/companion/core/CompanionJson.h"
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

Choice decode(const json::Value &v, const json::Path &p, json::Tag<Choice>)
{
    const json::Object o(v, p);
    return {.id = o.required<std::string>("id"),
            .title = o.required<std::string>("title"),
            .detail = o.required<std::string>("detail")};
}

Question decode(const json::Value &v, const json::Path &p, json::Tag<Question>)
{
    const json::Object o(v, p);
    return {.id = o.required<std::string>("id"),
            .text = o.required<std::string>("text"),
            .multiple = o.required<bool>("multiple"),
            .choices = o.required<std::vector<Choice>>("choices")};
}

CompanionPairedQuestion::Permission decode(const json::Value &v, const json::Path &p,
                                           json::Tag<CompanionPairedQuestion::Permission>)
{
    const json::Object o(v, p);
    return {.title = o.required<std::string>("title"), .details = o.required<std::string>("details")};
}

CompanionPairedQuestion decode(const json::Value &v, const json::Path &p, json::Tag<CompanionPairedQuestion>)
{
    const json::Object o(v, p);
    return {.taskID = o.required<std::string>("taskID"),
            .runID = o.required<std::string>("runID"),
            .taskRevision = o.required<std::int64_t>("taskRevision"),
            .requestID = o.required<std::string>("requestID"),
            .requestDigest = requiredBytes(o, "requestDigest"),
            .questions = o.required<std::vector<Question>>("questions"),
            .permission = o.optional<CompanionPairedQuestion::Permission>("permission")};
}

json::Value encode(const CompanionPairedQuestion &question)
{
    json::Value questions = json::Value::array();
    for (const Question &q : question.questions) {
        json::Value choices = json::Value::array();
        for (const Choice &c : q.choices)
            choices.push_back({{"id", c.id}, {"title", c.title}, {"detail", c.detail}});
        questions.push_back({{"id", q.id}, {"text", q.text}, {"multiple", q.multiple}, {"choices", std::move(choices)}});
    }
    json::Value out = {{"taskID", question.taskID},
                       {"runID", question.runID},
                       {"taskRevision", question.taskRevision},
                       {"requestID", question.requestID},
                       {"requestDigest", encodeBytes(question.requestDigest)},
                       {"questions", std::move(questions)}};
    if (question.permission)
        out["permission"] = {{"title", question.permission->title}, {"details", question.permission->details}};
    return out;
}

SignedCompanionQuestion::Payload decode(const json::Value &v, const json::Path &p,
                                        json::Tag<SignedCompanionQuestion::Payload>)
{
    const json::Object o(v, p);
    return {.id = o.required<Uuid>("id"),
            .expiresAt = o.required<CompanionDate>("expiresAt"),
            .question = o.required<CompanionPairedQuestion>("question")};
}

json::Value encode(const SignedCompanionQuestion::Payload &payload)
{
    return {{"id", encode(payload.id)}, {"expiresAt", encode(payload.expiresAt)}, {"question", encode(payload.question)}};
}

SignedCompanionQuestion decode(const json::Value &v, const json::Path &p, json::Tag<SignedCompanionQuestion>)
{
    const json::Object o(v, p);
    return {.payload = o.required<SignedCompanionQuestion::Payload>("payload"),
            .signature = requiredBytes(o, "signature")};
}

json::Value encode(const SignedCompanionQuestion &signedQuestion)
{
    return {{"payload", encode(signedQuestion.payload)}, {"signature", encodeBytes(signedQuestion.signature)}};
}

CompanionPairedAnswer decode(const json::Value &v, const json::Path &p, json::Tag<CompanionPairedAnswer>)
{
    const json::Object o(v, p);
    return {.taskID = o.required<std::string>("taskID"),
            .runID = o.required<std::string>("runID"),
            .taskRevision = o.required<std::int64_t>("taskRevision"),
            .requestDigest = requiredBytes(o, "requestDigest"),
            .generation = o.required<std::int64_t>("generation"),
            .permission = o.optional<bool>("permission"),
            .record = o.required<CompanionControlRecord>("record"),
            .fingerprint = requiredBytes(o, "fingerprint")};
}

json::Value encode(const CompanionPairedAnswer &answer)
{
    json::Value out = {{"taskID", answer.taskID},
                       {"runID", answer.runID},
                       {"taskRevision", answer.taskRevision},
                       {"requestDigest", encodeBytes(answer.requestDigest)},
                       {"generation", answer.generation},
                       {"record", encode(answer.record)},
                       {"fingerprint", encodeBytes(answer.fingerprint)}};
    if (answer.permission)
        out["permission"] = *answer.permission;
    return out;
}

} // namespace pairwell
