// The front matter of agents' skill and command files, and a Gemini CLI
// command's TOML, and a skill's title: agents and anything else running as
// the user write them.
#include "pairwell/json/Utf8.h"
#include "tests/fuzz/FuzzSupport.h"
#include "workspace-service/FrontMatter.h"

using namespace quillmere::fuzz;
using namespace quillmere::workspace;

namespace {

void checkValue(const std::optional<std::string> &value, const char *what)
{
    if (!value)
        return;
    if (value->size() > kFrontMatterValueLimit)
        fault("front_matter", (std::string(what) + " past the cap").c_str());
    if (!pairwell::json::isValidUtf8(*value))
        fault("front_matter", (std::string(what) + " that is not UTF-8").c_str());
    if (value->find('\n') != std::string::npos || value->find('\r') != std::string::npos)
        fault("front_matter", (std::string(what) + " keeps a line break").c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    if (const auto front = parseFrontMatter(bytes)) {
        checkValue(front->name, "a name");
        checkValue(front->description, "a description");
    }
    if (const auto title = markdownTitle(bytes)) {
        checkValue(title, "a title");
        if (title->empty() || title->size() > kMarkdownTitleLimit)
            fault("front_matter", "a title past its limits");
    }
    const FrontMatter command = parseCommandToml(bytes);
    if (command.name)
        fault("front_matter", "a command file gave a name");
    checkValue(command.description, "a command's description");
    return 0;
}
