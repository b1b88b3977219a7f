#include "pairwell/companion/runactions/CompanionCouncilReply.h"

#include "pairwell/companion/core/TextMeasures.h"
#include "pairwell/companion/runactions/RunActionRecords.h"
#include "pairwell/markdown/MarkdownText.h"
#include "pairwell/text/Unicode.h"

#include <cmath>

namespace pairwell {

namespace {

using Reply = CompanionCouncilReply;

constexpr std::size_t kMostSeats = 3;
constexpr std::size_t kReviewSeats = 3;
constexpr std::size_t kMostContext = 5;

using runactions::requireValid;

json::Value encode(const std::string &text)
{
    return text;
}

json::Value encode(std::int64_t n)
{
    return n;
}

json::Value encode(bool b)
{
    return b;
}

template <class T> json::Value encode(const std::vector<T> &items)
{
    json::Value out = json::Value::array();
    for (const auto &item : items)
        out.push_back(encode(item));
    return out;
}

template <class T> void put(json::Value &out, const char *key, const std::optional<T> &value)
{
    if (value)
        out[key] = encode(*value);
}

// A cost is signed as the shortest text of its double, so the value read back
// must write the same text: no infinities (the writer refuses them) and no
// negative zero ("-0" would read back as the integer 0).
double decodeCost(const json::Value &v, const json::Path &p)
{
    const double cost = json::decodeAs<double>(v, p);
    if (!std::isfinite(cost))
        json::fail(json::DecodeError::Kind::WrongType, p, "not a finite number");
    return cost + 0.0;
}

} // namespace

// The nested readers and writers are found by argument-dependent lookup from
// the typed readers, so they live in this namespace.

Reply::Usage decode(const json::Value &v, const json::Path &p, json::Tag<Reply::Usage>)
{
    const json::Object o(v, p);
    const json::Value *cost = o.find("estimatedCostUSD");
    return {.inputTokens = o.optional<std::int64_t>("inputTokens"),
            .outputTokens = o.optional<std::int64_t>("outputTokens"),
            .estimatedCostUSD = cost && !cost->is_null()
                                    ? std::optional(decodeCost(*cost, json::Path(p, "estimatedCostUSD")))
                                    : std::nullopt};
}

json::Value encode(const Reply::Usage &usage)
{
    json::Value out = json::Value::object();
    put(out, "inputTokens", usage.inputTokens);
    put(out, "outputTokens", usage.outputTokens);
    if (usage.estimatedCostUSD)
        out["estimatedCostUSD"] = *usage.estimatedCostUSD + 0.0;
    return out;
}

Reply::Choice decode(const json::Value &v, const json::Path &p, json::Tag<Reply::Choice>)
{
    const json::Object o(v, p);
    return {.id = o.required<std::string>("id"), .title = o.required<std::string>("title")};
}

json::Value encode(const Reply::Choice &choice)
{
    return {{"id", choice.id}, {"title", choice.title}};
}

Reply::File decode(const json::Value &v, const json::Path &p, json::Tag<Reply::File>)
{
    const json::Object o(v, p);
    return {.id = o.required<std::string>("id"), .name = o.required<std::string>("name")};
}

json::Value encode(const Reply::File &file)
{
    return {{"id", file.id}, {"name", file.name}};
}

Reply::Context decode(const json::Value &v, const json::Path &p, json::Tag<Reply::Context>)
{
    const json::Object o(v, p);
    return {.name = o.required<std::string>("name"), .text = o.required<std::string>("text")};
}

json::Value encode(const Reply::Context &context)
{
    return {{"name", context.name}, {"text", context.text}};
}

Reply::Seat decode(const json::Value &v, const json::Path &p, json::Tag<Reply::Seat>)
{
    const json::Object o(v, p);
    return {.agent = o.required<std::string>("agent"),
            .name = o.required<std::string>("name"),
            .model = o.required<std::string>("model"),
            .modelTitle = o.optional<std::string>("modelTitle"),
            .effectiveModel = o.optional<std::string>("effectiveModel"),
            .effort = o.required<std::string>("effort"),
            .installed = o.required<bool>("installed"),
            .choices = o.optional<std::vector<Reply::Choice>>("choices"),
            .state = o.optional<std::string>("state"),
            .attempts = o.optional<std::int64_t>("attempts"),
            .failure = o.optional<std::string>("failure"),
            .usage = o.optional<Reply::Usage>("usage")};
}

json::Value encode(const Reply::Seat &seat)
{
    json::Value out = {{"agent", seat.agent},
                       {"name", seat.name},
                       {"model", seat.model},
                       {"effort", seat.effort},
                       {"installed", seat.installed}};
    put(out, "modelTitle", seat.modelTitle);
    put(out, "effectiveModel", seat.effectiveModel);
    put(out, "choices", seat.choices);
    put(out, "state", seat.state);
    put(out, "attempts", seat.attempts);
    put(out, "failure", seat.failure);
    put(out, "usage", seat.usage);
    return out;
}

Reply::Review decode(const json::Value &v, const json::Path &p, json::Tag<Reply::Review>)
{
    const json::Object o(v, p);
    return {.question = o.required<std::string>("question"),
            .context = o.required<std::vector<Reply::Context>>("context"),
            .seats = o.required<std::vector<Reply::Seat>>("seats"),
            .synthesis = o.required<std::string>("synthesis"),
            .fingerprint = o.required<std::string>("fingerprint")};
}

json::Value encode(const Reply::Review &review)
{
    return {{"question", review.question},
            {"context", encode(review.context)},
            {"seats", encode(review.seats)},
            {"synthesis", review.synthesis},
            {"fingerprint", review.fingerprint}};
}

Reply::Run decode(const json::Value &v, const json::Path &p, json::Tag<Reply::Run>)
{
    const json::Object o(v, p);
    return {.id = o.required<std::string>("id"),
            .state = o.required<std::string>("state"),
            .question = o.required<std::string>("question"),
            .seats = o.required<std::vector<Reply::Seat>>("seats"),
            .synthesis = o.required<std::string>("synthesis"),
            .synthesisState = o.optional<std::string>("synthesisState"),
            .synthesisAttempts = o.optional<std::int64_t>("synthesisAttempts"),
            .synthesisUsage = o.optional<Reply::Usage>("synthesisUsage"),
            .recommendation = o.optional<std::string>("recommendation"),
            .recommendationOutdated = o.optional<bool>("recommendationOutdated"),
            .failure = o.optional<std::string>("failure"),
            .fingerprint = o.required<std::string>("fingerprint")};
}

json::Value encode(const Reply::Run &run)
{
    json::Value out = {{"id", run.id},
                       {"state", run.state},
                       {"question", run.question},
                       {"seats", encode(run.seats)},
                       {"synthesis", run.synthesis},
                       {"fingerprint", run.fingerprint}};
    put(out, "synthesisState", run.synthesisState);
    put(out, "synthesisAttempts", run.synthesisAttempts);
    put(out, "synthesisUsage", run.synthesisUsage);
    put(out, "recommendation", run.recommendation);
    put(out, "recommendationOutdated", run.recommendationOutdated);
    put(out, "failure", run.failure);
    return out;
}

Reply decode(const json::Value &v, const json::Path &p, json::Tag<Reply>)
{
    const json::Object o(v, p);
    return {.taskID = o.required<std::string>("taskID"),
            .runID = o.required<std::string>("runID"),
            .action = o.required<Reply::Action>("action"),
            .error = o.optional<std::string>("error"),
            .seats = o.optional<std::vector<Reply::Seat>>("seats"),
            .files = o.optional<std::vector<Reply::File>>("files"),
            .review = o.optional<Reply::Review>("review"),
            .run = o.optional<Reply::Run>("run"),
            .advice = o.optional<std::string>("advice")};
}

json::Value encode(const Reply &reply)
{
    json::Value out = {
        {"taskID", reply.taskID}, {"runID", reply.runID}, {"action", json::encode(reply.action)}};
    put(out, "error", reply.error);
    put(out, "seats", reply.seats);
    put(out, "files", reply.files);
    put(out, "review", reply.review);
    put(out, "run", reply.run);
    put(out, "advice", reply.advice);
    return out;
}

Reply Reply::failed(const CompanionCommand &command, Action action, std::string message)
{
    return {.taskID = command.taskID,
            .runID = command.runID,
            .action = action,
            .error = std::move(message),
            .seats = std::nullopt,
            .files = std::nullopt,
            .review = std::nullopt,
            .run = std::nullopt,
            .advice = std::nullopt};
}

void Reply::validate(const CompanionCommand &command) const
{
    const auto *council = std::get_if<CompanionCommand::Council>(&command.operation);
    requireValid(council != nullptr);
    requireValid(action == council->request.action);
    requireValid(taskID == command.taskID);
    requireValid(runID == command.runID);
    if (run)
        requireValid(text::isUuidText(run->id) && (runID == "latest" || runID == run->id));
    requireValid(!seats || seats->size() <= kMostSeats);
    requireValid(!review || (review->seats.size() == kReviewSeats && review->context.size() <= kMostContext));
}

namespace {

// U+000A to U+000D, U+0085, U+2028 and U+2029 each end a line; a CR LF pair
// therefore leaves an empty line between its two characters.
bool isLineEnd(char32_t c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

std::vector<std::string_view> lines(std::string_view text)
{
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = mdtext::codePointAt(text, i);
        if (isLineEnd(c.value)) {
            out.push_back(text.substr(start, i - start));
            start = i + c.size;
        }
        i += c.size;
    }
    out.push_back(text.substr(start));
    return out;
}

bool isHeadingDecoration(char c)
{
    return c == '#' || c == '*' || c == ':' || c == ' ' || c == '_' || c == '\t';
}

bool isRecommendationHeading(std::string_view line)
{
    while (!line.empty() && isHeadingDecoration(line.front()))
        line.remove_prefix(1);
    while (!line.empty() && isHeadingDecoration(line.back()))
        line.remove_suffix(1);
    return mdtext::lowercased(line) == "recommendation";
}

// Three or more hyphens, asterisks or underscores, white space aside.
bool isThematicBreak(std::string_view line)
{
    std::string marks;
    for (std::size_t i = 0; i < line.size();) {
        const auto c = mdtext::codePointAt(line, i);
        if (!unicode::isWhitespaceOrNewline(c.value))
            marks.append(line.substr(i, c.size));
        i += c.size;
    }
    if (marks.size() < 3 || (marks[0] != '-' && marks[0] != '*' && marks[0] != '_'))
        return false;
    return marks.find_first_not_of(marks[0]) == std::string::npos;
}

} // namespace

std::string Reply::recommendationText(std::string_view markdown)
{
    std::vector<std::string_view> all = lines(markdown);
    for (auto it = all.begin(); it != all.end(); ++it) {
        if (mdtext::isBlank(*it))
            continue;
        if (isRecommendationHeading(*it))
            all.erase(it);
        break; // only the first line with content is a heading candidate
    }

    std::string out;
    bool first = true;
    char fence = 0; // the fence character of the open code block, if any
    for (const std::string_view line : all) {
        const std::string_view trimmed = mdtext::trimWhitespace(line);
        const char mark = trimmed.empty() ? 0 : trimmed.front();
        const bool isFence = (mark == '`' || mark == '~') && trimmed.starts_with(std::string(3, mark));
        if (isFence)
            fence = fence == 0 ? mark : fence == mark ? 0 : fence;
        else if (fence == 0 && isThematicBreak(trimmed))
            continue;
        if (!first)
            out += '\n';
        out.append(line);
        first = false;
    }
    return std::string(mdtext::trimWhitespaceAndNewlines(out));
}

} // namespace pairwell
