#pragma once

// Where a task's agent run stands as the phone sees it, and a task in the trash.

#include "pairwell/companion/PhoneAgent.h"
#include "pairwell/json/Json.h"
#include "pairwell/taskviews/TaskChanges.h"
#include "pairwell/taskviews/Timestamp.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace pairwell {

struct PhoneRunSummary
{
    enum class Phase {
        queued,
        starting,
        working,
        needsInput,
        awaitingProvider,
        review,
        completed,
        stopped,
        failed,
        interrupted,
        unknown
    };
    static constexpr std::array<std::pair<Phase, std::string_view>, 11> phaseTexts{{
        {Phase::queued, "queued"},
        {Phase::starting, "starting"},
        {Phase::working, "working"},
        {Phase::needsInput, "needsInput"},
        {Phase::awaitingProvider, "awaitingProvider"},
        {Phase::review, "review"},
        {Phase::completed, "completed"},
        {Phase::stopped, "stopped"},
        {Phase::failed, "failed"},
        {Phase::interrupted, "interrupted"},
        {Phase::unknown, "unknown"},
    }};

    std::string id;
    PhoneAgent agent = PhoneAgent::claude;
    Phase phase = Phase::unknown;
    Timestamp updatedAt;
    std::optional<bool> canRequestStop; // absent is not false
    std::optional<bool> stopRequested;
    std::optional<TaskChangesSummary> changes;
    std::optional<std::string> handedOffFrom; // a PhoneAgent's raw value as written

    static PhoneRunSummary make(std::string id, PhoneAgent agent, Phase phase, Timestamp updatedAt,
                                std::optional<bool> canRequestStop, std::optional<bool> stopRequested,
                                std::optional<TaskChangesSummary> changes, std::optional<PhoneAgent> handedOffFrom);

    // The agent `handedOffFrom` names exactly; none for any other text.
    std::optional<PhoneAgent> previousAgent() const;

    friend bool operator==(const PhoneRunSummary &, const PhoneRunSummary &) = default;
};

std::string_view rawValue(PhoneRunSummary::Phase phase);
// Exact wire text only; decoding is kinder and reads any other text as `unknown`.
std::optional<PhoneRunSummary::Phase> phoneRunPhaseFromRawValue(std::string_view text);

struct PhoneTrashedTask
{
    std::string id;
    std::string projectID;
    std::string title;
    std::int64_t revision = 0;
    std::optional<Timestamp> updatedAt;
    std::optional<Timestamp> deletedAt;
    std::optional<std::string> taskKey;

    std::optional<std::string> displayTaskID() const;

    friend bool operator==(const PhoneTrashedTask &, const PhoneTrashedTask &) = default;
};

PhoneRunSummary decode(const json::Value &v, const json::Path &p, json::Tag<PhoneRunSummary>);
json::Value encode(const PhoneRunSummary &summary);
PhoneTrashedTask decode(const json::Value &v, const json::Path &p, json::Tag<PhoneTrashedTask>);
json::Value encode(const PhoneTrashedTask &task);

} // namespace pairwell
