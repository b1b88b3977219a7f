#include "workspace-service/git/GitHubReplies.h"

#include "pairwell/json/Json.h"
#include "pairwell/json/Utf8.h"

namespace quillmere::workspace {

namespace {

using pairwell::json::Value;

constexpr std::size_t kMaxMessage = 300;

[[noreturn]] void unexpected()
{
    throw GitHubReplyError{"GitHub’s reply wasn’t a pull request Quillmere can read."};
}

Value parsed(std::string_view body)
{
    if (body.size() > kMaxGitHubReply)
        throw GitHubReplyError{"GitHub’s reply was longer than Quillmere reads."};
    if (auto value = pairwell::json::tryParse(body))
        return std::move(*value);
    unexpected();
}

PullReceipt pullRequestOf(const Value &v)
{
    if (!v.is_object())
        unexpected();
    const auto number = v.find("number");
    const auto url = v.find("html_url");
    const auto draft = v.find("draft");
    const auto whole = number != v.end() ? pairwell::json::wholeNumber(*number) : std::nullopt;
    if (!whole || *whole <= 0 || url == v.end() || !url->is_string() || draft == v.end() || !draft->is_boolean())
        unexpected();
    const std::string &page = url->get_ref<const std::string &>();
    if (!isGitHubPage(page))
        throw GitHubReplyError{"GitHub named a pull request page that isn’t on github.com over https, so Quillmere "
                               "didn’t take it."};
    return PullReceipt{.number = *whole, .url = page, .draft = draft->get<bool>()};
}

} // namespace

bool isGitHubPage(std::string_view url)
{
    constexpr std::string_view kPrefix = "https://github.com/";
    static_assert(kPrefix.substr(8, 10) == kGitHubWebHost);
    return url.starts_with(kPrefix) && url.size() > kPrefix.size() && isUrlText(url);
}

PullReceipt readPullRequest(std::string_view body)
{
    return pullRequestOf(parsed(body));
}

std::optional<PullReceipt> readFirstPullRequest(std::string_view body)
{
    const Value list = parsed(body);
    if (!list.is_array())
        unexpected();
    if (list.empty())
        return std::nullopt;
    return pullRequestOf(list.front());
}

std::string gitHubMessage(std::string_view body)
{
    if (body.size() > kMaxGitHubReply)
        return {};
    const auto value = pairwell::json::tryParse(body);
    if (!value || !value->is_object())
        return {};
    std::string out;
    if (const auto message = value->find("message"); message != value->end() && message->is_string())
        out = message->get<std::string>();
    if (const auto errors = value->find("errors");
        errors != value->end() && errors->is_array() && !errors->empty() && errors->front().is_object()) {
        const auto first = errors->front().find("message");
        if (first != errors->front().end() && first->is_string())
            out += (out.empty() ? "" : ": ") + first->get<std::string>();
    }
    return pairwell::json::oneLine(out, kMaxMessage);
}

} // namespace quillmere::workspace
