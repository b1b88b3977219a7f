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

CompanionRunSurfaceSnapshot decode(const json::Value &v, const json::Path &p, json::Tag<CompanionRunSurfaceSnapshot>)
{
    const json::Object o(v, p);
    const json::Path countsPath(p, "counts");
    const json::Value *countsValue = o.find("counts");
    if (!countsValue || countsValue->is_null())
        json::fail(json::DecodeError::Kind::Missing, countsPath, "required key is missing");
    if (!countsValue->is_array())
        json::failType(countsPath, "an array", *countsValue);
    if (countsValue->size() % 2 != 0)
        json::fail(json::DecodeError::Kind::WrongType, countsPath, "a key without a value");

    std::map<CompanionRunFilter, CompanionRunSurfaceSnapshot::Count> counts;
    for (std::size_t i = 0; i < countsValue->size(); i += 2) {
        const auto filter = json::decodeAs<CompanionRunFilter>((*countsValue)[i], json::Path(countsPath, i));
        const json::Path countPath(countsPath, i + 1);
        const json::Object count((*countsValue)[i + 1], countPath);
        counts[filter] = {.total = count.required<std::int64_t>("total"),
                          .singleTaskID = count.optional<Uuid>("singleTaskID")};
    }
    return {.workspaceID = o.required<Uuid>("workspaceID"),
            .revision = o.required<std::int64_t>("revision"),
            .hostUpdatedAt = o.required<CompanionDate>("macUpdatedAt"),
            .observedAt = o.required<CompanionDate>("observedAt"),
            .counts = std::move(counts)};
}

json::Value encode(const CompanionRunSurfaceSnapshot &snapshot)
{
    json::Value counts = json::Value::array();
    for (const auto &[filter, count] : snapshot.counts) {
        counts.push_back(json::encode(filter));
        json::Value c = {{"total", count.total}};
        if (count.singleTaskID)
            c["singleTaskID"] = encode(*count.singleTaskID);
        counts.push_back(std::move(c));
    }
    return {
        {"workspaceID", encode(snapshot.workspaceID)},
        {"revision", snapshot.revision},
        {"macUpdatedAt", encode(snapshot.hostUpdatedAt)},
        {"observedAt", encode(snapshot.observedAt)},
        {"counts", std::move(counts)},
    };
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
