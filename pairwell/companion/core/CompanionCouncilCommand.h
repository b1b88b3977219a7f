#pragma once

#include "pairwell/json/Fields.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pairwell {

// An Agent Council request that a paired phone sends as a command's `council`
// operation. Carried unchanged to the workspace service; only its shape is
// checked here.
struct CompanionCouncilCommand
{
    enum class Action { options, preview, start, status, advice, cancel, retry };

    struct Selection
    {
        std::string model;
        std::string effort;
        friend bool operator==(const Selection &, const Selection &) = default;
    };

    struct Draft
    {
        std::string question;
        bool includeTitle = false;
        bool includeNotes = false;
        bool includePlan = false;
        std::vector<std::string> files;
        std::string synthesis;
        std::map<std::string, Selection> seats;
        friend bool operator==(const Draft &, const Draft &) = default;
    };

    Action action = Action::options;
    std::optional<Draft> draft;
    std::optional<std::string> fingerprint;
    std::optional<std::string> adviser;
    std::optional<std::int64_t> attempt;

    // What an `adviser` names to ask for the recommendation rather than one
    // adviser's answer; every other `adviser`, a seat and the synthesis name
    // an agent.
    static constexpr std::string_view kSynthesisAdviser = "synthesis";

    // Throws CompanionAuthorizationError(invalidPayload) unless the request
    // fits its action and the carrying command's run id.
    void validate(std::string_view runID) const;

    friend bool operator==(const CompanionCouncilCommand &, const CompanionCouncilCommand &) = default;
};

constexpr json::EnumTable<CompanionCouncilCommand::Action, 7> enumTexts(json::Tag<CompanionCouncilCommand::Action>)
{
    return {{
        {CompanionCouncilCommand::Action::options, "options"},
        {CompanionCouncilCommand::Action::preview, "preview"},
        {CompanionCouncilCommand::Action::start, "start"},
        {CompanionCouncilCommand::Action::status, "status"},
        {CompanionCouncilCommand::Action::advice, "advice"},
        {CompanionCouncilCommand::Action::cancel, "cancel"},
        {CompanionCouncilCommand::Action::retry, "retry"},
    }};
}

constexpr auto fieldsOf(json::Tag<CompanionCouncilCommand::Selection>)
{
    using T = CompanionCouncilCommand::Selection;
    return std::tuple{json::field("model", &T::model), json::field("effort", &T::effort)};
}

constexpr auto fieldsOf(json::Tag<CompanionCouncilCommand::Draft>)
{
    using json::field;
    using T = CompanionCouncilCommand::Draft;
    return std::tuple{field("question", &T::question),
                      field("includeTitle", &T::includeTitle),
                      field("includeNotes", &T::includeNotes),
                      field("includePlan", &T::includePlan),
                      field("files", &T::files),
                      field("synthesis", &T::synthesis),
                      field("seats", &T::seats)};
}

constexpr auto fieldsOf(json::Tag<CompanionCouncilCommand>)
{
    using json::field;
    using T = CompanionCouncilCommand;
    return std::tuple{field("action", &T::action), field("draft", &T::draft), field("fingerprint", &T::fingerprint),
                      field("adviser", &T::adviser), field("attempt", &T::attempt)};
}

json::Value encode(const CompanionCouncilCommand &command);

} // namespace pairwell
