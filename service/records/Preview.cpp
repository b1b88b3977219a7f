#include "service/records/Preview.h"

#include "pairwell/text/CountText.h"

#include <stdexcept>

namespace quillmere {

namespace {

// A whole number that fits 64 bits; anything else is no count.
std::optional<std::int64_t> tolerantCount(const json::Value *v)
{
    if (!v || !v->is_number())
        return std::nullopt;
    try {
        return json::decodeAs<std::int64_t>(*v);
    } catch (const json::DecodeError &) {
        return std::nullopt;
    }
}

// The titles of a list of task objects; one element that is no object with a
// string "title" empties the whole list.
std::vector<std::string> tolerantTaskNames(const json::Value *v)
{
    std::vector<std::string> names;
    if (!v || !v->is_array())
        return names;
    names.reserve(v->size());
    for (const json::Value &element : *v) {
        if (!element.is_object())
            return {};
        const auto title = element.find("title");
        if (title == element.end() || !title->is_string())
            return {};
        names.push_back(title->get<std::string>());
    }
    return names;
}

} // namespace

Preview::Summary decode(const json::Value &v, const json::Path &p, json::Tag<Preview::Summary>)
{
    const json::Object o(v, p);
    const json::Value *tasks = o.find("tasks");
    Preview::Summary summary;
    summary.count = o.optional<std::int64_t>("count");
    summary.boards = o.optional<std::int64_t>("boards");
    summary.tasks = tolerantCount(tasks);
    summary.trash = o.optional<std::int64_t>("trash");
    summary.path = o.optional<std::string>("path");
    summary.taskNames = tolerantTaskNames(tasks);
    return summary;
}

json::Value encode(const Preview::Summary &summary)
{
    json::Value o = json::Value::object();
    const auto put = [&](const char *key, const auto &value) {
        if (value)
            o.emplace(key, *value);
    };
    put("count", summary.count);
    put("boards", summary.boards);
    put("trash", summary.trash);
    put("path", summary.path);
    if (summary.tasks && !summary.taskNames.empty())
        throw std::invalid_argument("a preview summary carries either a task count or task names");
    if (summary.tasks) {
        o.emplace("tasks", *summary.tasks);
    } else if (!summary.taskNames.empty()) {
        json::Value list = json::Value::array();
        for (const std::string &name : summary.taskNames)
            list.push_back(json::Value::object({{"title", name}}));
        o.emplace("tasks", std::move(list));
    }
    return o;
}

json::Value encode(const Preview &preview)
{
    return json::encodeFields(preview);
}

std::string Preview::detail() const
{
    if (action == "restore_backup")
        return "Restore " + pairwell::countText(summary.boards.value_or(0), "project", "projects") + ", "
               + pairwell::countText(summary.tasks.value_or(0), "task", "tasks") + ", and "
               + pairwell::countText(summary.trash.value_or(0), "item", "items")
               + " in Trash. This replaces the current native workspace after saving a safety backup. Restored "
                 "tasks will not be sent to an agent.";
    return pairwell::countText(summary.count.value_or(0), "item", "items")
           + " will be permanently removed. This cannot be undone.";
}

} // namespace quillmere
