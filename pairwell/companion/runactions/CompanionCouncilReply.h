#pragma once

#include "pairwell/companion/core/CompanionCommand.h"
#include "pairwell/companion/core/CompanionCouncilCommand.h"
#include "pairwell/companion/runactions/CouncilFields.h"
#include "pairwell/json/Fields.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pairwell {

// The computer's answer to one council request of a paired phone: the Agent
// Council's state as the workspace service reports it ("native_paired_council"
// answers in this form), or the sentence saying why the request failed. The
// state words, counts and texts are the service's and are carried unchanged.
struct CompanionCouncilReply
{
    using Action = CompanionCouncilCommand::Action;

    struct Usage
    {
        std::optional<std::int64_t> inputTokens;
        std::optional<std::int64_t> outputTokens;
        std::optional<double> estimatedCostUSD;
        friend bool operator==(const Usage &, const Usage &) = default;
    };

    struct Choice
    {
        std::string id;
        std::string title;
        friend bool operator==(const Choice &, const Choice &) = default;
    };

    struct File
    {
        std::string id;
        std::string name;
        friend bool operator==(const File &, const File &) = default;
    };

    // One named piece of a review's shared context.
    struct Context
    {
        std::string name;
        std::string text;
        friend bool operator==(const Context &, const Context &) = default;
    };

    // One adviser's seat, identified by its agent.
    struct Seat
    {
        std::string agent; // a provider name
        std::string name;
        std::string model;
        std::optional<std::string> modelTitle;
        std::optional<std::string> effectiveModel;
        std::string effort;
        bool installed = false;
        std::optional<std::vector<Choice>> choices;
        std::optional<std::string> state;
        std::optional<std::int64_t> attempts;
        std::optional<std::string> failure;
        std::optional<Usage> usage;
        friend bool operator==(const Seat &, const Seat &) = default;
    };

    // The set-up of a council as reviewed before it starts.
    struct Review
    {
        std::string question;
        std::vector<Context> context;
        std::vector<Seat> seats;
        std::string synthesis;
        std::string fingerprint;
        friend bool operator==(const Review &, const Review &) = default;
    };

    struct Run
    {
        std::string id; // a UUID in text form
        std::string state;
        std::string question;
        std::vector<Seat> seats;
        std::string synthesis;
        std::optional<std::string> synthesisState;
        std::optional<std::int64_t> synthesisAttempts;
        std::optional<Usage> synthesisUsage;
        std::optional<std::string> recommendation; // Markdown
        std::optional<bool> recommendationOutdated;
        std::optional<std::string> failure;
        std::string fingerprint;
        friend bool operator==(const Run &, const Run &) = default;
    };

    std::string taskID;
    std::string runID; // "latest" or a UUID, as the request named it
    Action action = Action::options;
    std::optional<std::string> error; // a sentence for the user when the request failed
    std::optional<std::vector<Seat>> seats;
    std::optional<std::vector<File>> files;
    std::optional<Review> review;
    std::optional<Run> run;
    std::optional<std::string> advice;

    // The error of a request whose task or run moved on before it could be
    // answered: the phone offers to start over.
    static constexpr std::string_view kTaskChanged = "The task changed. Refresh Agent Council to continue.";

    // The reply that reports a failed request: the command's task and run,
    // `action`, and `message` unchanged as the error (even when empty).
    static CompanionCouncilReply failed(const CompanionCommand &command, Action action, std::string message);

    // Throws CompanionAuthorizationError(invalidPayload) unless the reply
    // answers `command`'s council request (operation, action, task, run) and
    // its seats, review and run keep their bounds. Checked before the reply is
    // signed, so a mismatched reply is never sent.
    void validate(const CompanionCommand &command) const;

    // A council recommendation in Markdown as the plain body a view shows
    // under a heading of its own: a first line that only says
    // "Recommendation" and thematic breaks outside code fences are dropped.
    static std::string recommendationText(std::string_view markdown);

    friend bool operator==(const CompanionCouncilReply &, const CompanionCouncilReply &) = default;
};

constexpr auto fieldsOf(json::Tag<CompanionCouncilReply::Usage>)
{
    using json::field;
    using T = CompanionCouncilReply::Usage;
    // A cost is signed as the shortest text of its double.
    return std::tuple{field("inputTokens", &T::inputTokens), field("outputTokens", &T::outputTokens),
                      field("estimatedCostUSD", &T::estimatedCostUSD, json::finite)};
}

constexpr auto fieldsOf(json::Tag<CompanionCouncilReply::Choice>)
{
    using T = CompanionCouncilReply::Choice;
    return std::tuple{json::field("id", &T::id), json::field("title", &T::title)};
}

constexpr auto fieldsOf(json::Tag<CompanionCouncilReply::File>)
{
    using T = CompanionCouncilReply::File;
    return std::tuple{json::field("id", &T::id), json::field("name", &T::name)};
}

constexpr auto fieldsOf(json::Tag<CompanionCouncilReply::Context>)
{
    return council_fields::context<CompanionCouncilReply::Context>();
}

constexpr auto fieldsOf(json::Tag<CompanionCouncilReply::Seat>)
{
    using json::field;
    using T = CompanionCouncilReply::Seat;
    return std::tuple_cat(std::tuple{field("name", &T::name), field("model", &T::model), field("choices", &T::choices)},
                          council_fields::seat<T>());
}

constexpr auto fieldsOf(json::Tag<CompanionCouncilReply::Review>)
{
    return council_fields::review<CompanionCouncilReply::Review>();
}

constexpr auto fieldsOf(json::Tag<CompanionCouncilReply::Run>)
{
    using T = CompanionCouncilReply::Run;
    return std::tuple_cat(council_fields::run<T>(), std::tuple{json::field("fingerprint", &T::fingerprint)});
}

constexpr auto fieldsOf(json::Tag<CompanionCouncilReply>)
{
    using json::field;
    using T = CompanionCouncilReply;
    return std::tuple{field("taskID", &T::taskID), field("runID", &T::runID), field("action", &T::action),
                      field("error", &T::error),   field("seats", &T::seats), field("files", &T::files),
                      field("review", &T::review), field("run", &T::run),     field("advice", &T::advice)};
}

// Read through its fields (strict: every required key present with its type,
// optional keys missing or null, an unknown action refused, other keys
// ignored); written the same way.
json::Value encode(const CompanionCouncilReply &reply);

} // namespace pairwell
