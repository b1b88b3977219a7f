#pragma once

#include "pairwell/companion/phone/PhoneReceipt.h"
#include "pairwell/companion/phone/PhoneRequest.h"
#include "pairwell/json/Fields.h"
#include "pairwell/json/Json.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>
#include <string>

namespace quillmere {
class Service;
}

namespace quillmere::companion {

// The reply of every phone mutation: the changed task's (or the
// workspace's) new revision and, where a task is concerned, its id.
struct MutationRevision
{
    struct Task
    {
        std::string id;
    };
    std::int64_t revision = 0;
    std::optional<Task> task;
};

constexpr auto fieldsOf(pairwell::json::Tag<MutationRevision::Task>)
{
    return std::tuple{pairwell::json::field("id", &MutationRevision::Task::id)};
}

constexpr auto fieldsOf(pairwell::json::Tag<MutationRevision>)
{
    using pairwell::json::field;
    return std::tuple{field("revision", &MutationRevision::revision), field("task", &MutationRevision::task)};
}

MutationRevision::Task decode(const pairwell::json::Value &v, const pairwell::json::Path &p,
                              pairwell::json::Tag<MutationRevision::Task>);
MutationRevision decode(const pairwell::json::Value &v, const pairwell::json::Path &p,
                        pairwell::json::Tag<MutationRevision>);

inline constexpr const char *kNotOpenForManualChanges = "This task is no longer open for manual changes.";
inline constexpr const char *kChangesNeedGit = "Changes need a git folder on your computer.";
inline constexpr const char *kStoppingCurrentAgent = "Stopping the current agent…";
inline constexpr const char *kRequestTooOld = "This request is more than a week old. Send it again from your phone.";
inline constexpr const char *kRequestDatedAhead = "This request is dated ahead of this computer’s clock. Check the "
                                                  "date and time on both devices, then send it again.";
inline constexpr const char *kNeedsNewRelayLink = "This phone needs the new relay link.";

// Carries one phone request out through the workspace service and gives the
// receipt the phone is answered with. Throws the failures no receipt stands
// for (an unlisted service code, an undecodable reply); the round decides
// what becomes of the request then.
QCoro::Task<pairwell::PhoneReceipt> apply(pairwell::PhoneRequest request, Service &service, pairwell::Timestamp now);

} // namespace quillmere::companion
