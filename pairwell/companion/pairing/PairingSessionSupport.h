#pragma once

// What both pairing sessions' rounds share. Internal to the sessions.

#include "pairwell/Error.h"
#include "pairwell/companion/core/CompanionControlMailbox.h"
#include "pairwell/companion/core/CompanionControlRecord.h"
#include "pairwell/companion/enrollment/CompanionPairingError.h"

#include <QPointer>
#include <QScopeGuard>

#include <algorithm>
#include <optional>
#include <type_traits>
#include <vector>

namespace pairwell::pairing {

// Ends a round with the pairing refusal `code`.
[[noreturn]] inline void refuse(CompanionPairingError::Code code)
{
    throw CompanionPairingError(code);
}

// After a wait: a session destroyed meanwhile ends the round as cancelled,
// before anything touches it.
template <class Session> void alive(const QPointer<Session> &self)
{
    if (!self)
        throw CompanionControlMailbox::Cancelled();
}

// Raises a session's busy flag through `set` and lowers it on every way out
// of the caller's scope, thrown errors included, unless the session is gone.
template <class Session> [[nodiscard]] auto busy(Session *session, void (Session::*set)(bool))
{
    (session->*set)(true);
    return qScopeGuard([self = QPointer<Session>(session), set] {
        if (self)
            (self.data()->*set)(false);
    });
}

// The value of a check that may refuse, or none when it refuses: the rounds
// try a record as each kind in turn, and a refusal is no error of theirs.
template <class F> auto attempt(F &&check) -> std::optional<std::invoke_result_t<F>>
{
    try {
        return check();
    } catch (const Error &) {
        return std::nullopt;
    }
}

// Oldest first; equal times keep the order they came in.
inline void oldestFirst(std::vector<CompanionControlRecord> &records)
{
    std::ranges::stable_sort(records, {}, &CompanionControlRecord::createdAt);
}

// Newest first; equal times keep the order they came in.
inline void newestFirst(std::vector<CompanionControlRecord> &records)
{
    std::ranges::stable_sort(records, std::ranges::greater{}, &CompanionControlRecord::createdAt);
}

// The first listed record of that id: how a reply is matched to its request.
inline const CompanionControlRecord *withId(const std::vector<CompanionControlRecord> &records, const Uuid &id)
{
    const auto found = std::ranges::find(records, id, &CompanionControlRecord::id);
    return found == records.end() ? nullptr : &*found;
}

} // namespace pairwell::pairing
