#include "pairwell/companion/runactions/CompanionCouncilReply.h"

#include "pairwell/companion/core/TextMeasures.h"
#include "pairwell/companion/runactions/RunActionRecords.h"
#include "pairwell/markdown/MarkdownText.h"
#include "pairwell/text/Unicode.h"

namespace pairwell {

namespace {

using Reply = CompanionCouncilReply;

constexpr std::size_t kMostSeats = 3;
constexpr std::size_t kReviewSeats = 3;
constexpr std::size_t kMostContext = 5;

using runactions::requireValid;

} // namespace

json::Value encode(const Reply &reply)
{
    return json::encodeFields(reply);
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
