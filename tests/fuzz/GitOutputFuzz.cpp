// What git and GitHub hand the service for the work pane and the git
// actions: `git diff --numstat -z`, `git ls-remote --symref`, `git push
// --porcelain`, a commit object, quoted paths, configuration listings and
// the rule for a repository's own settings, the folders a `.git` file and a
// `commondir` file name; GitHub's pull request replies;
// remote addresses and the loopback addresses found in a command's output.
// The first byte's low seven bits pick the reader; with its high bit set the
// rest is repeated past that reader's cap (GitHub's 1 MiB, an address's
// 2,048 bytes). The readers of git's own output have no cap and take the rest
// as it is: repeated to a megabyte, one such input cost a tenth of a second
// and reached nothing new.
#include "tests/fuzz/FuzzSupport.h"
#include "workspace-service/git/GitHubReplies.h"
#include "workspace-service/git/GitReaders.h"
#include "workspace-service/git/RemoteAddress.h"
#include "workspace-service/git/RepositorySettings.h"
#include "workspace-service/git/RepositoryView.h"
#include "workspace-service/runner/PreviewUrl.h"

#include <algorithm>

using namespace quillmere::fuzz;
using namespace quillmere::workspace;

namespace {

// Paths are taken from the text as they are, counts are never negative.
void checkNumstat(std::string_view text)
{
    for (const auto &entry : parseNumstat(text)) {
        if (entry.path.find('\0') != std::string::npos || (entry.from && entry.from->find('\0') != std::string::npos))
            fault("numstat", "a path holds a NUL");
        if ((entry.added && *entry.added < 0) || (entry.deleted && *entry.deleted < 0))
            fault("numstat", "a negative count");
        if (text.find(entry.path) == std::string_view::npos)
            fault("numstat", "a path that is not in the text");
    }
}

void checkLsRemote(std::string_view text)
{
    const auto refs = parseLsRemote(text);
    for (const auto &r : refs) {
        if (r.ref.find('\n') != std::string::npos || r.target.find('\n') != std::string::npos)
            fault("ls-remote", "a ref runs over its line");
        if (!r.symbolic && r.target.size() != 40 && r.target.size() != 64)
            fault("ls-remote", "an object name of another length");
        const auto object = remoteObject(refs, r.ref);
        if (!r.symbolic && !object)
            fault("ls-remote", "a listed ref is not found");
    }
}

void checkPush(std::string_view text)
{
    // A commit object's parts are taken from the text as they are.
    const CommitObject commit = parseCommitObject(text);
    if (!text.ends_with(commit.message) || text.find(commit.tree) == std::string_view::npos)
        fault("commit object", "a part that is not in the text");
    for (const auto &parent : commit.parents)
        if (parent.find('\n') != std::string::npos)
            fault("commit object", "a parent runs over its line");
    for (const auto &p : parsePushPorcelain(text)) {
        if (std::string_view(" +-*!=").find(p.flag) == std::string_view::npos)
            fault("push porcelain", "an unknown flag");
        if (p.to.find(':') != std::string::npos)
            fault("push porcelain", "the destination holds the separator");
        if (p.reason && p.summary.find(*p.reason) == std::string::npos)
            fault("push porcelain", "a reason outside the summary");
    }
}

void checkConfig(std::string_view text)
{
    const auto entries = parseScopedConfig(text);
    for (const auto &e : entries) {
        if (e.key.find('\0') != std::string::npos || e.scope.find('\0') != std::string::npos)
            fault("config", "a key holds a NUL");
        if (e.key.find('\n') != std::string::npos)
            fault("config", "a key holds a line feed");
    }
    // A refusal names a key of the repository's own that is there, in a
    // sentence of bounded length.
    if (const auto key = refusedSetting(entries)) {
        if (text.find(*key) == std::string_view::npos)
            fault("config", "a refused key that is not in the text");
        if (refusalSentence(*key).size() > 600)
            fault("config", "a refusal longer than its bound");
    }
    if (const auto path = unquoteGitPath(text); path && !text.starts_with('"') && *path != text)
        fault("quoted path", "an unquoted path changed");
    // The folders a `.git` file and a `commondir` file name: taken from the
    // text as they are, without their line ends, never holding a NUL.
    for (const auto &named : {gitFileTarget(text), std::optional(commonDirTarget(text))}) {
        if (!named)
            continue;
        if (named->find('\0') != std::string::npos || named->ends_with('\n') || named->ends_with('\r'))
            fault("git file", "a folder with a NUL or a line end");
        if (text.find(*named) == std::string_view::npos)
            fault("git file", "a folder that is not in the text");
    }
}

void checkGitHub(std::string_view text)
{
    const auto accepted = [](const quillmere::PullReceipt &r) {
        if (!isGitHubPage(r.url) || r.number <= 0)
            fault("github", "a pull request taken with another page or number");
    };
    try {
        accepted(readPullRequest(text));
    } catch (const GitHubReplyError &e) {
        if (e.message.empty())
            fault("github", "a refusal without words");
    }
    try {
        if (const auto first = readFirstPullRequest(text))
            accepted(*first);
    } catch (const GitHubReplyError &) {
    }
    const std::string said = gitHubMessage(text);
    if (said.size() > 300 + std::string_view("…").size() || said.find('\n') != std::string::npos)
        fault("github", "a message longer than a line");
}

void checkAddresses(std::string_view text)
{
    const std::string bare = withoutCredentials(text);
    if (bare.size() > text.size())
        fault("remote address", "the address grew");
    const std::string redacted = redactCredentials(text);
    if (redacted.size() > text.size())
        fault("remote address", "redacting added text");
    if (const auto repo = gitHubRepository(text); repo && std::count(repo->begin(), repo->end(), '/') != 1)
        fault("remote address", "a GitHub repository that is not owner/name");
    if (const auto url = lastLoopbackUrl(text)) {
        if (url->size() > kMaxPreviewUrl || !acceptedPreviewUrl(*url) || text.find(*url) == std::string_view::npos)
            fault("preview url", "an address found that is not accepted as it is");
    }
    if (isLocalAddress(text) && gitHubRepository(text))
        fault("remote address", "an address on this computer taken as GitHub's");
    if (const auto url = acceptedPreviewUrl(text); url && *url != text)
        fault("preview url", "an accepted address changed");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::string_view input = text(data + 1, size - 1);
    const int reader = (data[0] & 0x7F) % 6;
    const std::size_t cap = reader == 4 ? kMaxGitHubReply : reader == 5 ? kMaxPreviewUrl : 0;
    std::string repeated;
    if ((data[0] & 0x80) && cap > 0 && !input.empty()) {
        // Doubled into room made first, so the text appended never moves.
        repeated.reserve(2 * (cap + input.size()));
        repeated.assign(input);
        while (repeated.size() <= cap)
            repeated.append(repeated.data(), repeated.size());
        input = repeated;
    }
    switch (reader) {
    case 0:
        checkNumstat(input);
        break;
    case 1:
        checkLsRemote(input);
        break;
    case 2:
        checkPush(input);
        break;
    case 3:
        checkConfig(input);
        break;
    case 4:
        checkGitHub(input);
        break;
    default:
        checkAddresses(input);
    }
    return 0;
}
