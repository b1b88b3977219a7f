// A plan file the user imports, and the plan's way through a revision or a
// proofreading: the prompt the model reads and the answer written back.
#include "pairwell/json/Utf8.h"
#include "pairwell/markdown/MarkdownPlanFile.h"
#include "pairwell/markdown/TaskPlan.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace quillmere::fuzz;
namespace TaskPlan = pairwell::TaskPlan;

namespace {

std::size_t utf16Units(std::string_view valid)
{
    std::size_t units = 0;
    for (const char c : valid) {
        const auto byte = static_cast<unsigned char>(c);
        units += (byte & 0xC0) != 0x80 ? 1 : 0;
        units += byte >= 0xF0 ? 1 : 0; // a supplementary character takes two
    }
    return units;
}

bool blank(std::string_view text)
{
    return text.find_first_not_of(" \t") == std::string_view::npos;
}

// A file reads exactly when it is within the plan's limits, and then as it is.
std::optional<std::string> checkDecode(std::span<const std::uint8_t> bytes)
{
    const std::string_view raw = text(bytes.data(), bytes.size());
    const bool fits = bytes.size() <= TaskPlan::maximumFileBytes && pairwell::json::isValidUtf8(raw)
                      && raw.find('\0') == std::string_view::npos && utf16Units(raw) <= TaskPlan::maximumLength;
    std::optional<std::string> plan;
    try {
        plan = TaskPlan::decode(bytes);
    } catch (const TaskPlan::PlanError &) {
    }
    if (plan.has_value() != fits)
        fault("task plan", fits ? "a plan within the limits was refused" : "a plan beyond the limits was read");
    if (!plan)
        return std::nullopt;
    if (*plan != raw)
        fault("task plan", "a plan file was not read as it stands");
    if (pairwell::MarkdownPlanFile::read(bytes).contents() != raw)
        fault("task plan", "a plan file does not write back what was read");
    return plan;
}

// The model reads every body, in order, from the prompt's JSON array.
void checkPrompt(const TaskPlan::Proofreading &proofreading)
{
    const std::string prompt = proofreading.prompt();
    const auto array = prompt.find('[');
    const auto bodies =
        parsed(array == std::string::npos ? std::string_view() : std::string_view(prompt).substr(array));
    if (!bodies || !bodies->is_array() || bodies->size() != proofreading.entries.size())
        fault("task plan", "the proofreading prompt does not carry the bodies");
    for (std::size_t i = 0; i < proofreading.entries.size(); ++i)
        if ((*bodies)[i] != json::Value(proofreading.entries[i].body))
            fault("task plan", "the proofreading prompt changed a body");
}

// Answering with the bodies as they are changes nothing but a line's final
// line break; a blank body or a missing answer is refused.
void checkIdentityAnswer(const TaskPlan::Proofreading &proofreading)
{
    std::vector<std::string> answer;
    bool anyBlank = false;
    for (const auto &entry : proofreading.entries) {
        answer.push_back(entry.body);
        anyBlank = anyBlank || blank(entry.body);
    }
    std::optional<std::string> result;
    try {
        result = proofreading.apply(answer);
    } catch (const TaskPlan::PlanError &) {
    }
    if (result.has_value() == anyBlank)
        fault("task plan", anyBlank ? "a blank proofread line was accepted" : "an unchanged answer was refused");
    if (result) {
        std::vector<std::string> lines;
        for (std::size_t start = 0;;) {
            const auto end = result->find('\n', start);
            lines.push_back(result->substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        if (lines.size() != proofreading.lines.size())
            fault("task plan", "proofreading changed the number of lines");
        for (const auto &entry : proofreading.entries)
            if (!proofreading.lines[entry.line].starts_with(lines[entry.line]))
                fault("task plan", "proofreading lost part of a line");
    }
    if (!proofreading.entries.empty()) {
        answer.pop_back();
        try {
            proofreading.apply(answer);
            fault("task plan", "an answer with a string missing was accepted");
        } catch (const TaskPlan::PlanError &) {
        }
    }
}

void checkNames(std::string_view plan)
{
    const std::string name = TaskPlan::filename(plan);
    const std::string_view stem = std::string_view(name).substr(0, name.size() - std::min<std::size_t>(8, name.size()));
    // A reference with nothing usable in it falls back to "Task".
    const bool alphabet =
        stem == "Task" || stem.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-") == std::string_view::npos;
    if (!name.ends_with("-plan.md") || stem.empty() || stem.size() > TaskPlan::filenameStemLength || !alphabet)
        fault("task plan", "an export file name outside its alphabet: " + name);
    if (!pairwell::json::isValidUtf8(TaskPlan::revisionPrompt(plan, plan, plan)))
        fault("task plan", "a revision prompt is malformed UTF-8");
    (void)TaskPlan::requested(plan);
    (void)TaskPlan::asksForProofreading(plan);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto plan = checkDecode({data, size});
    if (!plan)
        return 0;
    const auto proofreading = TaskPlan::Proofreading::prepare(*plan);
    checkPrompt(proofreading);
    checkIdentityAnswer(proofreading);
    checkNames(*plan);
    try {
        (void)TaskPlan::acceptedRevision(*plan);
    } catch (const TaskPlan::PlanError &) {
    }
    return 0;
}
