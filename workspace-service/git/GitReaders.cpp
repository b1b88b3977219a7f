#include "workspace-service/git/GitReaders.h"

#include "pairwell/taskviews/GitPath.h"

#include <algorithm>
#include <charconv>

namespace quillmere::workspace {

namespace {

// Takes the text up to the next `stop` (which is consumed); none when the
// text ends first.
std::optional<std::string_view> take(std::string_view &text, char stop)
{
    const std::size_t end = text.find(stop);
    if (end == std::string_view::npos)
        return std::nullopt;
    const std::string_view out = text.substr(0, end);
    text.remove_prefix(end + 1);
    return out;
}

// A line count: digits that fit, or "-" for a binary file (none). False for
// anything else.
bool readCount(std::string_view text, std::optional<std::int64_t> &out)
{
    if (text == "-") {
        out.reset();
        return true;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0)
        return false;
    out = value;
    return true;
}

bool isObjectName(std::string_view text)
{
    if (text.size() != 40 && text.size() != 64)
        return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// The lines of a text, without their line feeds; a last line without one
// counts too.
template <class Each> void eachLine(std::string_view text, Each each)
{
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        each(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
}

} // namespace

std::vector<NumstatEntry> parseNumstat(std::string_view text)
{
    std::vector<NumstatEntry> out;
    while (!text.empty()) {
        // The counts never hold a NUL, so a malformed entry ends at the next one.
        const auto head = take(text, '\0');
        if (!head)
            break;
        std::string_view fields = *head;
        const auto added = take(fields, '\t');
        const auto deleted = added ? take(fields, '\t') : std::nullopt;
        NumstatEntry entry;
        if (!deleted || !readCount(*added, entry.added) || !readCount(*deleted, entry.deleted))
            continue;
        if (!fields.empty()) {
            entry.path = std::string(fields);
        } else {
            // A rename: its two paths follow, each ended by a NUL.
            const auto from = take(text, '\0');
            const auto to = from ? take(text, '\0') : std::nullopt;
            if (!to)
                break;
            entry.from = std::string(*from);
            entry.path = std::string(*to);
        }
        out.push_back(std::move(entry));
    }
    return out;
}

std::vector<RemoteRef> parseLsRemote(std::string_view text)
{
    std::vector<RemoteRef> out;
    eachLine(text, [&](std::string_view line) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos || tab + 1 == line.size())
            return;
        const std::string_view first = line.substr(0, tab);
        const std::string_view ref = line.substr(tab + 1);
        if (first.starts_with("ref: ") && first.size() > 5)
            out.push_back({.ref = std::string(ref), .target = std::string(first.substr(5)), .symbolic = true});
        else if (isObjectName(first))
            out.push_back({.ref = std::string(ref), .target = std::string(first), .symbolic = false});
    });
    return out;
}

std::optional<std::string> remoteObject(const std::vector<RemoteRef> &refs, std::string_view ref)
{
    for (const auto &r : refs)
        if (!r.symbolic && r.ref == ref)
            return r.target;
    return std::nullopt;
}

std::optional<std::string> remoteSymbolicTarget(const std::vector<RemoteRef> &refs, std::string_view ref)
{
    for (const auto &r : refs)
        if (r.symbolic && r.ref == ref)
            return r.target;
    return std::nullopt;
}

std::vector<PushedRef> parsePushPorcelain(std::string_view text)
{
    std::vector<PushedRef> out;
    eachLine(text, [&](std::string_view line) {
        // "To <destination>" and "Done" have no tab in second place.
        if (line.size() < 3 || line[1] != '\t' || std::string_view(" +-*!=").find(line[0]) == std::string_view::npos)
            return;
        std::string_view rest = line.substr(2);
        const auto refs = take(rest, '\t');
        if (!refs)
            return;
        // A ref name never holds a colon, so the last one splits the pair.
        const std::size_t colon = refs->rfind(':');
        if (colon == std::string_view::npos)
            return;
        PushedRef pushed{.flag = line[0],
                         .from = std::string(refs->substr(0, colon)),
                         .to = std::string(refs->substr(colon + 1)),
                         .summary = std::string(rest),
                         .reason = std::nullopt};
        const std::size_t open = rest.rfind(" (");
        if (open != std::string_view::npos && rest.ends_with(')'))
            pushed.reason = std::string(rest.substr(open + 2, rest.size() - open - 3));
        out.push_back(std::move(pushed));
    });
    return out;
}

std::optional<std::string> unquoteGitPath(std::string_view written)
{
    return pairwell::unquoteGitPath(written);
}

std::vector<ScopedEntry> parseScopedConfig(std::string_view text)
{
    std::vector<ScopedEntry> out;
    while (true) {
        const auto scope = take(text, '\0');
        const auto entry = scope ? take(text, '\0') : std::nullopt;
        if (!entry)
            break;
        const std::size_t newline = entry->find('\n');
        out.push_back({.scope = std::string(*scope),
                       .key = std::string(entry->substr(0, newline)),
                       .value = newline == std::string_view::npos
                                    ? std::nullopt
                                    : std::optional<std::string>(entry->substr(newline + 1))});
    }
    return out;
}

CommitObject parseCommitObject(std::string_view text)
{
    CommitObject out;
    const std::size_t end = text.find("\n\n");
    std::string_view headers = text.substr(0, end);
    if (end != std::string_view::npos)
        out.message = std::string(text.substr(end + 2));
    while (!headers.empty()) {
        const std::size_t stop = std::min(headers.find('\n'), headers.size());
        const std::string_view header = headers.substr(0, stop);
        if (header.starts_with("tree "))
            out.tree = std::string(header.substr(5));
        else if (header.starts_with("parent "))
            out.parents.emplace_back(header.substr(7));
        headers.remove_prefix(std::min(stop + 1, headers.size()));
    }
    return out;
}

} // namespace quillmere::workspace
