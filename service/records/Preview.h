#pragma once

#include "pairwell/json/Fields.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillmere {

namespace json = pairwell::json;

// What a destructive action would do, with the one-time token that confirms it.
struct Preview
{
    // Read tolerantly: "tasks" is either a count (a restore) or a list of task
    // objects (a removal), and neither reading ever fails the preview.
    struct Summary
    {
        std::optional<std::int64_t> count;
        std::optional<std::int64_t> boards;
        std::optional<std::int64_t> tasks;
        std::optional<std::int64_t> trash;
        std::optional<std::string> path;
        std::vector<std::string> taskNames; // empty when the service sent no list

        friend bool operator==(const Summary &, const Summary &) = default;
    };

    std::string token;
    std::string action; // only "restore_backup" is told apart
    Summary summary;

    // The sentence the preview sheet shows under its title.
    std::string detail() const;

    friend bool operator==(const Preview &, const Preview &) = default;
};

constexpr auto fieldsOf(json::Tag<Preview>)
{
    using json::field;
    using T = Preview;
    return std::tuple{field("token", &T::token), field("action", &T::action), field("summary", &T::summary)};
}
json::Value encode(const Preview &preview);
Preview::Summary decode(const json::Value &v, const json::Path &p, json::Tag<Preview::Summary>);
// "tasks" holds one form only: a summary with both a count and names is a
// programming error and throws std::invalid_argument.
json::Value encode(const Preview::Summary &summary);

} // namespace quillmere
