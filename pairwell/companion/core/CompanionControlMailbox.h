#pragma once

#include "pairwell/Error.h"
#include "pairwell/companion/core/CompanionControlRecord.h"
#include "pairwell/companion/core/CompanionDate.h"
#include "pairwell/json/Uuid.h"

#include <optional>
#include <stop_token>
#include <unordered_set>
#include <utility>
#include <vector>

namespace pairwell {

// The reading side of the control-record relay: pages through a store's
// listing and keeps, oldest first, one valid record per id of one workspace,
// kind and (optionally) device.
namespace CompanionControlMailbox {

// One page from a loader. An absent cursor marks the last page; the cursor's
// type is the loader's own continuation token.
template <class Cursor> struct Page
{
    std::vector<CompanionControlRecord> records;
    std::optional<Cursor> cursor;
};

// The collecting task was cancelled; what was gathered is dropped.
class Cancelled : public Error
{
public:
    std::string description() const override;
};

// The filtering, de-duplication and ordering of `collect`, fed one page at a
// time; usable without any coroutine machinery.
class Collection
{
public:
    Collection(Uuid workspaceID, CompanionControlKind kind, std::optional<Uuid> deviceID);

    // Keeps the wanted records that are valid at `now` and whose id has not
    // been seen; invalid, foreign and repeated records are skipped silently.
    void addPage(std::vector<CompanionControlRecord> records, CompanionDate now);
    // Drops what expired meanwhile and sorts by creation, ties by id text.
    std::vector<CompanionControlRecord> finish(CompanionDate now) &&;

private:
    struct UuidHash
    {
        std::size_t operator()(const Uuid &u) const noexcept;
    };
    Uuid m_workspaceID;
    CompanionControlKind m_kind;
    std::optional<Uuid> m_deviceID;
    std::unordered_set<Uuid, UuidHash> m_seen;
    std::vector<CompanionControlRecord> m_kept;
};

// Collects all pages that `load(std::optional<Cursor>)` yields, one request
// at a time. `Task` is the caller's coroutine type (QCoro::Task in the app);
// the caller runs it on the main thread, where this module's only stateful
// step is meant to live. `now()` is read once per page and once at the end.
// A failure of `load` ends the collection unchanged; a stop request before a
// page is asked for or while one is in flight ends it with `Cancelled`.
template <template <class> class Task, class Cursor, class Load, class Clock>
Task<std::vector<CompanionControlRecord>> collect(Uuid workspaceID, CompanionControlKind kind,
                                                  std::optional<Uuid> deviceID, Load load, Clock now,
                                                  std::stop_token stop = {})
{
    Collection collection(workspaceID, kind, deviceID);
    std::optional<Cursor> cursor;
    for (;;) {
        if (stop.stop_requested())
            throw Cancelled();
        Page<Cursor> page = co_await load(cursor);
        if (stop.stop_requested())
            throw Cancelled();
        collection.addPage(std::move(page.records), now());
        if (!page.cursor)
            break;
        cursor = std::move(page.cursor);
    }
    co_return std::move(collection).finish(now());
}

} // namespace CompanionControlMailbox

} // namespace pairwell
