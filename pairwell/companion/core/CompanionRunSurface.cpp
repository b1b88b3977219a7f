#include "pairwell/companion/core/CompanionRunSurface.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace pairwell {

namespace {

constexpr std::string_view kRoutePrefix = "quillmere://run-status/";
constexpr std::size_t kLongestRouteUrl = 128;

std::string lowerUuid(const Uuid &uuid)
{
    std::string text = uuid.text();
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    for (;;) {
        const auto at = text.find(separator);
        pieces.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return pieces;
        text.remove_prefix(at + 1);
    }
}

} // namespace

std::string_view title(CompanionRunFilter filter)
{
    switch (filter) {
    case CompanionRunFilter::needsYou:
        return "Needs you";
    case CompanionRunFilter::working:
        return "Working";
    case CompanionRunFilter::review:
        return "Ready to review";
    }
    return {};
}

std::optional<std::string> CompanionRunSurfaceRoute::url() const
{
    std::string out(kRoutePrefix);
    out += lowerUuid(workspaceID);
    if (const auto *task = std::get_if<Task>(&destination)) {
        out += "/task/";
        out += lowerUuid(task->taskID);
    } else {
        out += "/list/";
        out += json::textOf(std::get<List>(destination).filter);
    }
    return out;
}

std::optional<CompanionRunSurfaceRoute> CompanionRunSurfaceRoute::fromUrl(std::string_view url)
{
    if (url.size() > kLongestRouteUrl)
        return std::nullopt;
    // A query or a fragment, even an empty one, is not part of either form.
    if (url.find_first_of("?#") != std::string_view::npos)
        return std::nullopt;
    constexpr std::string_view kScheme = "quillmere://";
    if (!url.starts_with(kScheme))
        return std::nullopt;
    url.remove_prefix(kScheme.size());

    // The authority must be the bare host: no user, password or port.
    const auto pathStart = url.find('/');
    if (url.substr(0, pathStart) != "run-status" || pathStart == std::string_view::npos)
        return std::nullopt;
    const auto pieces = split(url.substr(pathStart), '/');
    if (pieces.size() != 4 || !pieces[0].empty())
        return std::nullopt;

    const auto workspace = Uuid::parse(pieces[1]);
    if (!workspace)
        return std::nullopt;
    if (pieces[2] == "task") {
        if (const auto task = Uuid::parse(pieces[3]))
            return CompanionRunSurfaceRoute{.workspaceID = *workspace, .destination = Task{*task}};
    } else if (pieces[2] == "list") {
        if (const auto filter = json::valueOf<CompanionRunFilter>(pieces[3]))
            return CompanionRunSurfaceRoute{.workspaceID = *workspace, .destination = List{*filter}};
    }
    return std::nullopt;
}

CompanionRunSurfaceRoute CompanionRunSurfaceSnapshot::destination(CompanionRunFilter filter) const
{
    const auto it = counts.find(filter);
    if (it != counts.end() && it->second.singleTaskID)
        return {.workspaceID = workspaceID, .destination = CompanionRunSurfaceRoute::Task{*it->second.singleTaskID}};
    return {.workspaceID = workspaceID, .destination = CompanionRunSurfaceRoute::List{filter}};
}

std::map<CompanionRunFilter, CompanionRunSurfaceSnapshot::Count>
decode(const json::Value &v, const json::Path &p,
       json::Tag<std::map<CompanionRunFilter, CompanionRunSurfaceSnapshot::Count>>)
{
    if (!v.is_array())
        json::failType(p, "an array", v);
    if (v.size() % 2 != 0)
        json::fail(json::DecodeError::Kind::WrongType, p, "a key without a value");
    std::map<CompanionRunFilter, CompanionRunSurfaceSnapshot::Count> counts;
    for (std::size_t i = 0; i < v.size(); i += 2) {
        const auto filter = json::decodeAs<CompanionRunFilter>(v[i], json::Path(p, i));
        counts[filter] = json::decodeAs<CompanionRunSurfaceSnapshot::Count>(v[i + 1], json::Path(p, i + 1));
    }
    return counts;
}

json::Value encode(const std::map<CompanionRunFilter, CompanionRunSurfaceSnapshot::Count> &counts)
{
    json::Value out = json::Value::array();
    for (const auto &[filter, count] : counts) {
        out.push_back(json::encode(filter));
        out.push_back(json::encodeFields(count));
    }
    return out;
}

json::Value encode(const CompanionRunSurfaceSnapshot &snapshot)
{
    return json::encodeFields(snapshot);
}

} // namespace pairwell

std::size_t std::hash<pairwell::CompanionRunSurfaceRoute>::operator()(
    const pairwell::CompanionRunSurfaceRoute &route) const noexcept
{
    std::size_t h = 0;
    for (const auto b : route.workspaceID.bytes)
        h = h * 131 + b;
    if (const auto *task = std::get_if<pairwell::CompanionRunSurfaceRoute::Task>(&route.destination)) {
        for (const auto b : task->taskID.bytes)
            h = h * 131 + b;
    } else {
        h = h * 131 + 1000
            + static_cast<std::size_t>(std::get<pairwell::CompanionRunSurfaceRoute::List>(route.destination).filter);
    }
    return h;
}
