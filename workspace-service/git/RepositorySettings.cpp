#include "workspace-service/git/RepositorySettings.h"

#include "pairwell/json/Utf8.h"
#include "workspace-service/git/RemoteAddress.h"

#include <algorithm>
#include <array>

namespace quillmere::workspace {

namespace {

constexpr std::size_t kShownKey = 200; // bytes

// "section.subsection.variable": the subsection (which may hold dots) is
// everything between the first dot and the last.
struct Key
{
    std::string_view section;
    std::optional<std::string_view> subsection;
    std::string_view variable;
};

Key split(std::string_view key)
{
    const std::size_t first = key.find('.');
    const std::size_t last = key.rfind('.');
    if (first == std::string_view::npos)
        return {.section = key, .subsection = std::nullopt, .variable = {}};
    if (first == last)
        return {.section = key.substr(0, first), .subsection = std::nullopt, .variable = key.substr(last + 1)};
    return {.section = key.substr(0, first),
            .subsection = key.substr(first + 1, last - first - 1),
            .variable = key.substr(last + 1)};
}

enum class Verdict { pinned, allowed, refused };

// A pattern of keys. `subsection`: "" none, "*" any, "?" with or without
// one, else that one (subsections keep their case). `variable`: "*" any.
struct Pattern
{
    std::string_view section;
    std::string_view subsection;
    std::string_view variable;
    Verdict verdict;
};

// The first pattern that matches decides. What is pinned, and how, is in
// Git.cpp (fixed settings, switches and the environment) and
// UserGitSettings.cpp (the user's own programs): the repository's value
// never counts for those. Past the named keys, every key whose variable
// names a program, a command, a credential helper or a proxy is refused.
constexpr auto kPatterns = std::to_array<Pattern>({
    // Pinned for every command.
    {"core", "", "hookspath", Verdict::pinned},
    {"core", "", "fsmonitor", Verdict::pinned},
    {"core", "", "sshcommand", Verdict::pinned},
    {"core", "", "askpass", Verdict::pinned},
    {"core", "", "editor", Verdict::pinned},
    {"core", "", "pager", Verdict::pinned},
    {"pager", "", "*", Verdict::pinned},
    {"sequence", "", "editor", Verdict::pinned},
    {"diff", "", "external", Verdict::pinned},
    {"diff", "*", "command", Verdict::pinned},
    {"diff", "*", "textconv", Verdict::pinned},
    {"filter", "*", "*", Verdict::pinned},
    {"credential", "?", "helper", Verdict::pinned},
    {"ssh", "", "variant", Verdict::pinned},
    {"gpg", "", "format", Verdict::pinned},
    {"gpg", "", "program", Verdict::pinned},
    {"gpg", "openpgp", "program", Verdict::pinned},
    {"gpg", "x509", "program", Verdict::pinned},
    {"gpg", "ssh", "program", Verdict::pinned},
    {"gpg", "ssh", "defaultkeycommand", Verdict::pinned},
    {"http", "", "sslverify", Verdict::pinned},
    {"protocol", "ext", "allow", Verdict::pinned},
    // Transfer tuning a user sets in a repository; none names a place.
    {"http", "", "postbuffer", Verdict::allowed},
    {"http", "", "lowspeedlimit", Verdict::allowed},
    {"http", "", "lowspeedtime", Verdict::allowed},
    {"http", "", "maxrequests", Verdict::allowed},
    {"http", "", "minsessions", Verdict::allowed},
    {"http", "", "version", Verdict::allowed},
    // Files of the agent's choosing, read as settings.
    {"include", "?", "*", Verdict::refused},
    {"includeif", "?", "*", Verdict::refused},
    // Proxies, CAs, certificates, headers, cookies, addresses and
    // transports, and programs that the endings below miss.
    {"http", "?", "*", Verdict::refused},
    {"url", "?", "*", Verdict::refused},
    {"remote", "*", "receivepack", Verdict::refused},
    {"remote", "*", "uploadpack", Verdict::refused},
    {"remote", "*", "proxyauthmethod", Verdict::refused},
    {"remote", "*", "vcs", Verdict::refused},
    {"core", "", "gitproxy", Verdict::refused},
    {"core", "", "alternaterefscommand", Verdict::refused},
    // Another folder read and written as the checkout's files.
    {"core", "", "worktree", Verdict::refused},
    {"gpg", "?", "*", Verdict::refused},
    {"ssh", "?", "*", Verdict::refused},
    {"protocol", "?", "*", Verdict::refused},
});

constexpr std::array<std::string_view, 6> kProgramVariables{"command", "program", "helper", "cmd", "driver", "proxy"};

bool matches(const Pattern &p, const Key &k)
{
    if (p.section != k.section || (p.variable != "*" && p.variable != k.variable))
        return false;
    if (p.subsection == "?")
        return true;
    if (p.subsection.empty())
        return !k.subsection;
    return k.subsection && (p.subsection == "*" || p.subsection == *k.subsection);
}

Verdict verdictOn(std::string_view key)
{
    const Key k = split(key);
    for (const Pattern &p : kPatterns)
        if (matches(p, k))
            return p.verdict;
    const bool program =
        std::find(kProgramVariables.begin(), kProgramVariables.end(), k.variable) != kProgramVariables.end();
    return program ? Verdict::refused : Verdict::allowed;
}

} // namespace

std::optional<std::string> refusedSetting(const std::vector<ScopedEntry> &entries)
{
    for (const ScopedEntry &e : entries)
        if ((e.scope == "local" || e.scope == "worktree") && verdictOn(e.key) == Verdict::refused)
            return e.key;
    return std::nullopt;
}

std::string refusalSentence(std::string_view key)
{
    std::string shown = pairwell::json::wellFormedUtf8(redactCredentials(key));
    if (shown.size() > kShownKey) {
        // Cut on a character's first byte.
        std::size_t cut = kShownKey;
        while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80)
            --cut;
        shown = shown.substr(0, cut) + "…";
    }
    return "The repository’s own git settings set “" + shown
           + "”, which could run a program or send your data elsewhere, so Quillmere doesn’t run git there. "
             "Remove it from the repository’s settings to go on.";
}

} // namespace quillmere::workspace
