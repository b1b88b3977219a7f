// Control records: one relay record per control record, named by workspace,
// kind and id, its whole JSON sealed in `encryptedBody` and five plain copies
// of its header for the query.

#include "pairwell/companion/cloud/CompanionCloud.h"
#include "pairwell/companion/cloud/CompanionCloudPrivate.h"
#include "pairwell/companion/core/CompanionControlMailbox.h"

#include <set>
#include <utility>

namespace pairwell {

using namespace cloud_detail;

namespace {

[[noreturn]] void failControl(CompanionControlTransportError::Code code)
{
    throw CompanionControlTransportError(code);
}

constexpr double kSweepAge = 86'400;
// How many listed records' writers are kept; more start the map afresh.
constexpr std::size_t kWritersKept = 1024;
// How many listings' places are kept; more start them all afresh.
constexpr std::size_t kListingPlacesKept = 256;

} // namespace

std::string CompanionCloud::controlName(const CompanionControlRecord &record)
{
    return "control-v2-" + record.workspaceID.text() + "-" + std::string(json::textOf(record.kind)) + "-"
           + record.id.text();
}

CompanionControlRecord CompanionCloud::decodeControl(const RelayRecord &record)
{
    const auto *body = record.get<json::Bytes>("encryptedBody");
    if (!body || body->size() > kControlBodyLimit)
        failControl(CompanionControlTransportError::Code::invalidRecord);
    auto control = json::decodeAs<CompanionControlRecord>(
        json::parse(std::string_view(reinterpret_cast<const char *>(body->data()), body->size())));
    if (controlName(control) != record.name)
        failControl(CompanionControlTransportError::Code::invalidRecord);
    return control;
}

QCoro::Task<> CompanionCloud::sendControl(CompanionControlRecord control)
{
    QPointer<CompanionCloud> self(this);
    const auto database = m_database;
    control.validate(m_now());
    std::string name = controlName(control);
    const std::int64_t generation = m_generation;
    const std::vector<std::string> bodyField{"encryptedBody"};
    const auto stored = co_await fetch(name, bodyField, generation);
    if (stored) {
        if (decodeControl(*stored) != control)
            failControl(CompanionControlTransportError::Code::payloadMismatch);
        co_return;
    }
    RelayRecord record = RelayRecord::make(std::string(kControlType), name);
    record.set("workspaceID", control.workspaceID.text());
    record.set("deviceID", control.deviceID.text());
    record.set("kind", std::string(json::textOf(control.kind)));
    record.set("createdAt", control.createdAt);
    record.set("expiresAt", control.expiresAt);
    if (const auto owner = m_recipients ? m_recipients(control.deviceID) : database->writerName())
        record.set("relayUser", *owner);
    record.set("encryptedBody", bytesOf(json::write(encode(control))));
    bool conflict = false;
    try {
        co_await save(std::move(record), generation);
    } catch (const RelayError &e) {
        if (e.code() != RelayError::recordChanged)
            throw;
        conflict = true;
    }
    if (!conflict)
        co_return;
    // Another writer created the name meanwhile: the same record is success.
    const auto winner = co_await fetch(std::move(name), bodyField, generation);
    if (!winner || decodeControl(*winner) != control)
        failControl(CompanionControlTransportError::Code::payloadMismatch);
}

QCoro::Task<std::vector<CompanionControlRecord>>
CompanionCloud::listControls(Uuid workspaceID, CompanionControlKind kind, std::optional<Uuid> deviceID)
{
    QPointer<CompanionCloud> self(this);
    const auto database = m_database;
    checkBound();
    const std::int64_t generation = m_generation;
    const CompanionDate now = m_now();
    RelayQuery query{.recordType = std::string(kControlType),
                     .equal = {{"workspaceID", workspaceID.text()}, {"kind", std::string(json::textOf(kind))}},
                     .after = std::pair{std::string("expiresAt"), now},
                     .before = std::nullopt,
                     .sortedBy = "createdAt",
                     .keys = {"encryptedBody", "relayUser"},
                     .limit = 128};
    if (deviceID)
        query.equal.emplace_back("deviceID", deviceID->text());
    // Every page must move the cursor to one not seen before, and a listing
    // ends after kListingPagesPerCall pages whatever the server says: one
    // that always has more, under cursors never given before, gets no more
    // of the round than that. The same listing goes on from there next time,
    // and starts over once it has reached its end; a listing that fails
    // starts over too.
    const std::string place = workspaceID.text() + "/" + std::string(json::textOf(kind)) + "/"
                              + (deviceID ? deviceID->text() : std::string());
    struct Walk
    {
        std::optional<std::string> resume;
        std::set<std::string> cursors;
        int pages = 0;
    };
    auto walk = std::make_shared<Walk>();
    if (const auto kept = m_listingPlaces.find(place); kept != m_listingPlaces.end()) {
        walk->resume = kept->second;
        m_listingPlaces.erase(kept);
    }
    auto load = [this, self, database, generation, query, walk,
                 place](std::optional<std::string> cursor) -> QCoro::Task<CompanionControlMailbox::Page<std::string>> {
        checkAccount(self, generation);
        if (!cursor)
            cursor = std::exchange(walk->resume, std::nullopt);
        const RelayQueryPage page = co_await database->query(query, std::move(cursor));
        checkAccount(self, generation);
        if (page.cursor && !walk->cursors.insert(*page.cursor).second)
            throw RelayError(RelayError::badReply);
        const bool last = ++walk->pages >= kListingPagesPerCall;
        if (last && page.cursor) {
            if (m_listingPlaces.size() >= kListingPlacesKept)
                m_listingPlaces.clear();
            m_listingPlaces[place] = *page.cursor;
        }
        CompanionControlMailbox::Page<std::string> out{.records = {}, .cursor = last ? std::nullopt : page.cursor};
        for (const RelayResult &result : page.results) {
            // Gone, or a record the relay could not read: it hides no other.
            if (!result.record) {
                if (result.errorCode == RelayError::unknownItem || result.errorCode == RelayError::badReply)
                    continue;
                throw RelayError(result.errorCode);
            }
            // Sealed before the last key rotation: read, never acted on.
            if (result.record->olderKey)
                continue;
            // A record naming a writer that is no relay user was never
            // written under the server's guard.
            const auto *writer = result.record->get<std::string>("relayUser");
            if (writer && !isRelayUserName(*writer))
                continue;
            try {
                out.records.push_back(decodeControl(*result.record));
                if (writer && self) {
                    if (m_writers.size() >= kWritersKept)
                        m_writers.clear();
                    m_writers[out.records.back().id] = *writer;
                }
            } catch (const Error &) {
                // An undecodable record must not hide the others.
            }
        }
        co_return out;
    };
    const auto clock = [now] { return now; };
    co_return co_await CompanionControlMailbox::collect<QCoro::Task, std::string>(workspaceID, kind, deviceID,
                                                                                  std::move(load), clock);
}

QCoro::Task<> CompanionCloud::retireControl(CompanionControlRecord control)
{
    QPointer<CompanionCloud> self(this);
    const auto database = m_database;
    std::string name = controlName(control);
    const std::int64_t generation = m_generation;
    const std::vector<std::string> bodyField{"encryptedBody"};
    const auto stored = co_await fetch(name, bodyField, generation);
    if (!stored)
        co_return;
    if (decodeControl(*stored) != control)
        failControl(CompanionControlTransportError::Code::payloadMismatch);
    try {
        co_await database->remove(std::move(name));
    } catch (const RelayError &e) {
        if (e.code() != RelayError::unknownItem)
            throw;
    }
}

std::optional<std::string> CompanionCloud::writerOf(const CompanionControlRecord &record) const
{
    const auto it = m_writers.find(record.id);
    return it == m_writers.end() ? std::nullopt : std::optional(it->second);
}

QCoro::Task<int> CompanionCloud::sweepExpiredControls(Uuid workspaceID)
{
    QPointer<CompanionCloud> self(this);
    const auto database = m_database;
    checkBound();
    const std::int64_t generation = m_generation;
    const RelayQuery query{.recordType = std::string(kControlType),
                           .equal = {{"workspaceID", workspaceID.text()}},
                           .after = std::nullopt,
                           .before = std::pair{std::string("expiresAt"), m_now().addingSeconds(-kSweepAge)},
                           .sortedBy = {},
                           .keys = {},
                           .limit = kSweepBudget};
    const RelayQueryPage page = co_await database->query(query, std::nullopt);
    checkAccount(self, generation);
    int removed = 0;
    for (const RelayResult &result : page.results) {
        try {
            co_await database->remove(result.name);
            ++removed;
        } catch (const RelayError &e) {
            if (e.code() != RelayError::unknownItem)
                throw;
        }
        checkAccount(self, generation);
    }
    co_return removed;
}

} // namespace pairwell
