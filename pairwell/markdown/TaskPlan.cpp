#include "pairwell/markdown/TaskPlan.h"

#include "pairwell/json/Json.h"
#include "pairwell/json/Write.h"
#include "pairwell/markdown/MarkdownResultBlock.h"
#include "pairwell/markdown/MarkdownText.h"
#include "pairwell/text/Unicode.h"

#include <algorithm>

namespace pairwell::TaskPlan {

namespace {

[[noreturn]] void fail(PlanError::Code code)
{
    throw PlanError(code);
}

bool fits(std::string_view plan)
{
    return mdtext::utf16Length(plan) <= maximumLength && plan.find('\0') == std::string_view::npos;
}

bool isAsciiAlphanumericOrHyphen(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

std::vector<std::string> splitAtLineFeeds(std::string_view text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', start)) {
        lines.emplace_back(text.substr(start, i - start));
        start = i + 1;
    }
    lines.emplace_back(text.substr(start));
    return lines;
}

} // namespace

std::string PlanError::description() const
{
    switch (m_code) {
    case Code::unavailable:
        return m_reason;
    case Code::invalidDocument:
        return "Choose a UTF-8 Markdown file with no more than 100,000 characters.";
    case Code::contextTooLong:
        return "This plan is too long for on-device AI editing. You can still edit the Markdown yourself.";
    case Code::emptyResponse:
        return "The on-device model returned an empty plan. Your original is unchanged.";
    case Code::incompleteProofreading:
        return "The on-device model didn’t preserve the complete plan. Your original is unchanged; try "
               "proofreading again.";
    }
    return {};
}

void validate(std::string_view plan)
{
    if (!fits(plan))
        fail(PlanError::Code::invalidDocument);
}

std::string decode(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() > maximumFileBytes)
        fail(PlanError::Code::invalidDocument);
    std::string text(bytes.begin(), bytes.end());
    if (!unicode::decodeUtf8(text) || !fits(text))
        fail(PlanError::Code::invalidDocument);
    return text;
}

std::string filename(std::string_view reference)
{
    std::string stem;
    for (const char c : mdtext::uppercased(reference))
        if (isAsciiAlphanumericOrHyphen(c) && stem.size() < filenameStemLength)
            stem += c;
    return (stem.empty() ? std::string("Task") : stem) + "-plan.md";
}

std::string starter(std::string_view title, std::string_view notes, std::string_view definitionOfDone)
{
    std::string plan = "# ";
    plan += title;
    plan += "\n\n## Goal\n\n";
    plan += notes.empty() ? title : notes;
    plan += "\n\n## Steps\n\n- [ ] Confirm the approach.\n- [ ] Complete the work.\n- [ ] Verify the result.\n\n"
            "## Definition of done\n\n";
    plan += definitionOfDone.empty() ? std::string_view("The result is complete and verified.") : definitionOfDone;
    plan += "\n";
    return plan;
}

bool requested(std::string_view request)
{
    static const mdtext::Regex pattern(
        R"((?i)\b(?:(?:with|include|add|create|write|make|draft)\s+(?:(?:me|it)\s+)?(?:a\s+)?(?:(?:markdown|project|task|detailed|step-by-step)\s+)?plan|plan\s+(?:for|with)\s+(?:this|the)\s+task)\b)");
    return pattern.search(request);
}

std::vector<std::string> links(std::string_view text)
{
    static const mdtext::Regex pattern(R"(https?://[^\s)<>"]+)");
    std::vector<std::string> found = pattern.allMatches(text);
    std::sort(found.begin(), found.end());
    return found;
}

void checkRevision(std::string_view plan, std::string_view instruction,
                   const std::optional<std::string> &unavailableReason)
{
    validate(plan);
    if (unavailableReason)
        throw PlanError::unavailable(*unavailableReason);
    if (mdtext::utf16Length(plan) > intelligenceLimit || mdtext::utf16Length(instruction) > maximumInstructionLength)
        fail(PlanError::Code::contextTooLong);
}

bool asksForProofreading(std::string_view instruction)
{
    return mdtext::containsFolded(instruction, "proofread");
}

std::string revisionPrompt(std::string_view plan, std::string_view instruction, std::string_view context)
{
    std::string prompt = "Editing request: ";
    prompt += instruction;
    prompt += "\n<task_context>";
    prompt += mdtext::characterPrefix(context, contextCharacters);
    prompt += "</task_context>\n<plan_document>";
    prompt += plan;
    prompt += "</plan_document>";
    return prompt;
}

std::string acceptedRevision(std::string_view markdown)
{
    const std::string_view trimmed = mdtext::trimWhitespaceAndNewlines(markdown);
    if (trimmed.empty())
        fail(PlanError::Code::emptyResponse);
    validate(trimmed);
    return std::string(trimmed);
}

Proofreading Proofreading::prepare(std::string_view plan)
{
    static const mdtext::Regex leadIn(R"(^(\s*(?:#{1,6}\s+|[-*+]\s+(?:\[[ xX]\]\s*)?|\d+[.)]\s+|>\s*)?)(.*)$)");
    Proofreading out{.lines = splitAtLineFeeds(plan), .entries = {}};
    std::optional<PlanCodeFence> fence;
    for (std::size_t index = 0; index < out.lines.size(); ++index) {
        const std::string &line = out.lines[index];
        if (fence) {
            if (fence->closes(line))
                fence.reset();
            continue;
        }
        if ((fence = PlanCodeFence::open(line)))
            continue;
        if (mdtext::isBlank(line) || line.starts_with("    ") || line.starts_with('\t'))
            continue;
        auto groups = leadIn.firstMatch(line);
        if (!groups)
            continue;
        out.entries.push_back(
            ProofreadingEntry{.line = index, .prefix = std::move((*groups)[1]), .body = std::move((*groups)[2])});
    }
    return out;
}

std::string Proofreading::prompt() const
{
    json::Value bodies = json::Value::array();
    for (const ProofreadingEntry &entry : entries)
        bodies.push_back(entry.body);
    return "Proofread all " + std::to_string(entries.size()) + " strings in this JSON array: " + json::write(bodies);
}

std::string Proofreading::apply(const std::vector<std::string> &corrected) const
{
    if (corrected.size() != entries.size())
        fail(PlanError::Code::incompleteProofreading);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string &line = corrected[i];
        if (line.find_first_of("\r\n") != std::string::npos || mdtext::isBlank(line)
            || links(line) != links(entries[i].body))
            fail(PlanError::Code::incompleteProofreading);
    }
    std::vector<std::string> result = lines;
    for (std::size_t i = 0; i < entries.size(); ++i)
        result[entries[i].line] = entries[i].prefix + corrected[i];
    std::string plan;
    for (std::size_t i = 0; i < result.size(); ++i) {
        if (i > 0)
            plan += '\n';
        plan += result[i];
    }
    return plan;
}

} // namespace pairwell::TaskPlan
