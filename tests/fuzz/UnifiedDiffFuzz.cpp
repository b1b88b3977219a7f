// The unified-diff reader: what an agent run changed, as git wrote it, split
// into classified lines and per-file patches, the names in its headers read
// back from git's quoted form; and the other readers of what git writes
// (name-status pairs, the filter drivers a configuration names).
#include "pairwell/taskviews/GitPath.h"
#include "pairwell/taskviews/TaskChanges.h"
#include "tests/fuzz/FuzzSupport.h"
#include "workspace-service/GitNameStatus.h"
#include "workspace-service/git/FilterDrivers.h"

#include <set>

using namespace quillmere::fuzz;
namespace UnifiedDiff = pairwell::UnifiedDiff;

namespace {

// The lines are the text cut at its line feeds: nothing lost, nothing added.
void checkLines(std::string_view diff)
{
    const auto lines = UnifiedDiff::lines(diff);
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].id != std::int64_t(i))
            fault("unified diff", "line ids are not their positions");
        if (i > 0)
            joined += '\n';
        joined += lines[i].text;
    }
    if (diff.ends_with('\n'))
        joined += '\n';
    if (joined != diff)
        fault("unified diff", "the lines do not make up the text");
}

// Name-status entries: each entry and its NULs make up a prefix of the text.
void checkNameStatus(std::string_view text)
{
    std::string joined;
    for (const auto &entry : quillmere::workspace::parseNameStatus(text))
        joined += entry.status + '\0' + (entry.from ? *entry.from + '\0' : "") + entry.path + '\0';
    if (!text.starts_with(joined))
        fault("name status", "the entries do not make up the text");
}

// Filter drivers: each name once, and each from a key of the text, so the
// service turns off exactly the drivers the configuration defines.
void checkFilterDrivers(std::string_view keys)
{
    std::set<std::string> seen;
    for (const auto &name : quillmere::workspace::filterDriverNames(keys)) {
        if (!seen.insert(name).second)
            fault("filter drivers", "a driver is named twice");
        const std::string key = "filter." + name + ".";
        if (!keys.starts_with(key) && keys.find('\0' + key) == std::string_view::npos)
            fault("filter drivers", "a name is not taken from a key");
    }
}

void checkPatches(std::string_view diff)
{
    const auto patches = UnifiedDiff::patches(diff);
    for (const auto &[path, patch] : patches) {
        if (!patch.starts_with("diff --git ") || !patch.ends_with('\n'))
            fault("unified diff", "a patch is not one file's section");
        if (diff.find(std::string_view(patch).substr(0, patch.size() - 1)) == std::string_view::npos)
            fault("unified diff", "a patch is not taken from the text");
    }
    const auto record = pairwell::TaskChangesRecord::make("task", "run", std::nullopt, {}, std::string(diff), false, {});
    if (!record.diff || patches.empty())
        return;
    const auto &[firstPath, firstPatch] = *patches.begin();
    if (record.patch(firstPath) != firstPatch)
        fault("unified diff", "a record's patch differs from the reader's");
}

// The bytes as a file's name: written as git writes it (quoted, and a TAB
// after the name lines when it holds a blank), in a section with name lines
// or, for a name of odd length, in one with the header alone, the reader
// finds that name again.
void checkNames(std::string_view name)
{
    const std::string text(name);
    const std::string written = pairwell::quoteGitPath(text);
    if (pairwell::unquoteGitPath(written) != text)
        fault("git path", "a quoted name does not read back");
    const std::string a = pairwell::quoteGitPath("a/" + text), b = pairwell::quoteGitPath("b/" + text);
    const std::string tab = text.find(' ') != std::string::npos ? "\t" : "";
    const std::string section =
        text.size() % 2 == 0
            ? "diff --git " + a + " " + b + "\n--- " + a + tab + "\n+++ " + b + tab + "\n@@ -1 +1 @@\n-x\n+y\n"
            : "diff --git " + a + " " + b + "\nnew file mode 100644\nBinary files /dev/null and " + b + " differ\n";
    const auto patches = UnifiedDiff::patches(section);
    if (patches.size() != 1 || patches.begin()->first != text)
        fault("unified diff", "a name git writes is not the patch's key");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view diff = text(data, size);
    checkLines(diff);
    checkPatches(diff);
    // A longer name reaches nothing new, and each of its bytes is written
    // and read back several times: it would cost most of an input's time.
    checkNames(diff.substr(0, 64));
    checkNameStatus(diff);
    checkFilterDrivers(diff);
    return 0;
}
