// The phone sync's records: the snapshot, and the requests with their receipts.

#include "pairwell/companion/cloud/CompanionCloud.h"
#include "pairwell/companion/cloud/CompanionCloudPrivate.h"

#include <algorithm>

namespace pairwell {

using namespace cloud_detail;

namespace {

constexpr std::string_view kSnapshotName = "workspace";

// What the phone would see of a snapshot: everything but the time it was made.
// The workspace's revision rises only when a column changes (a board, a
// move, the trash), so an edited title, a comment or a file leaves it as it
// was: the content decides then.
crypto::Sha256Digest contentDigest(PhoneSnapshot snapshot)
{
    snapshot.updatedAt = {};
    const std::string bytes = json::write(encode(snapshot), {.escapeSlashes = false});
    return crypto::sha256(crypto::ByteView(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size()));
}

bool isFinal(const std::optional<PhoneReceipt> &receipt)
{
    return receipt && receipt->outcome != PhoneReceipt::Outcome::waiting;
}

} // namespace

QCoro::Task<> CompanionCloud::publish(PhoneSnapshot snapshot)
{
    QPointer<CompanionCloud> self(this);
    const std::int64_t generation = m_generation;
    const std::vector<std::string> smallFields{"workspaceID", "revision"};
    auto stored = co_await fetch(std::string(kSnapshotName), smallFields, generation);
    if (!stored) {
        co_await writeSnapshot(RelayRecord::make(std::string(kSyncType), std::string(kSnapshotName)),
                               std::move(snapshot), generation);
        co_return;
    }
    const std::string *owner = stored->get<std::string>("workspaceID");
    if (!owner || *owner != snapshot.workspaceID.text())
        fail(CompanionCloudError::Code::workspaceOwnedElsewhere);
    const std::int64_t *revisionField = stored->get<std::int64_t>("revision");
    const std::int64_t storedRevision = revisionField ? *revisionField : -1;
    if (snapshot.revision < storedRevision)
        co_return;
    if (snapshot.revision > storedRevision) {
        co_await writeSnapshot(std::move(*stored), std::move(snapshot), generation);
        co_return;
    }
    if (snapshot.projectionVersion() < 1)
        co_return;
    PhoneSnapshot::RefreshState state = snapshot.refreshState();
    const crypto::Sha256Digest content = contentDigest(snapshot);
    if (m_writeInspection && stored->changeTag && m_writeInspection->tag == *stored->changeTag
        && m_writeInspection->state == state && m_writeInspection->content == content)
        co_return;
    const std::vector<std::string> payloadField{"payload"};
    const auto full = co_await fetch(std::string(kSnapshotName), payloadField, generation, kSnapshotLimit);
    // Moved between the two reads: the next pass decides.
    if (!full || full->changeTag != stored->changeTag)
        co_return;
    const PhoneSnapshot current = decodeAsset<PhoneSnapshot>(*full, kSnapshotLimit);
    bool write = false;
    if (current.revision != storedRevision)
        write = current.revision < storedRevision;
    else if (current.projectionVersion() != snapshot.projectionVersion())
        write = current.projectionVersion() < snapshot.projectionVersion();
    else
        write = current.refreshState() != state || contentDigest(current) != content;
    if (write) {
        co_await writeSnapshot(std::move(*stored), std::move(snapshot), generation);
        co_return;
    }
    if (stored->changeTag)
        m_writeInspection = Inspection{*stored->changeTag, std::move(state), content};
}

QCoro::Task<> CompanionCloud::writeSnapshot(RelayRecord record, PhoneSnapshot snapshot, std::int64_t generation)
{
    const AssetFile asset(assetFile(snapshot, kSnapshotLimit));
    record.set("workspaceID", snapshot.workspaceID.text());
    record.set("revision", snapshot.revision);
    record.set("payload", RelayAsset::borrowing(asset.path()));
    snapshot = {};
    co_await save(std::move(record), generation);
}

QCoro::Task<CompanionSnapshotUpdate> CompanionCloud::snapshot(std::optional<PhoneSnapshot> held)
{
    QPointer<CompanionCloud> self(this);
    const std::int64_t generation = m_generation;
    if (held) {
        const std::vector<std::string> smallFields{"workspaceID", "revision"};
        const auto stored = co_await fetch(std::string(kSnapshotName), smallFields, generation);
        if (!stored)
            co_return CompanionSnapshotUpdate{CompanionSnapshotUpdate::Missing{}};
        const std::string *owner = stored->get<std::string>("workspaceID");
        const std::int64_t *revision = stored->get<std::int64_t>("revision");
        if (owner && *owner == held->workspaceID.text() && revision && *revision == held->revision && m_readInspection
            && stored->changeTag && *stored->changeTag == m_readInspection->tag
            && m_readInspection->state == held->refreshState())
            co_return CompanionSnapshotUpdate{CompanionSnapshotUpdate::Unchanged{}};
    }
    const std::vector<std::string> payloadField{"payload"};
    const auto stored = co_await fetch(std::string(kSnapshotName), payloadField, generation, kSnapshotLimit);
    if (!stored)
        co_return CompanionSnapshotUpdate{CompanionSnapshotUpdate::Missing{}};
    PhoneSnapshot current = decodeAsset<PhoneSnapshot>(*stored, kSnapshotLimit);
    if (current.version != 1)
        throw CompanionSyncError(CompanionSyncError::Code::unsupportedVersion);
    if (stored->changeTag)
        m_readInspection = Inspection{*stored->changeTag, current.refreshState(), std::nullopt};
    else
        m_readInspection.reset();
    co_return CompanionSnapshotUpdate{CompanionSnapshotUpdate::Updated{std::move(current)}};
}

std::optional<PhoneReceipt> CompanionCloud::decodeReceipt(const RelayRecord &record)
{
    const auto *bytes = record.get<json::Bytes>("receipt");
    if (!bytes)
        return std::nullopt;
    const auto receipt = json::decodeAs<PhoneReceipt>(
        json::parse(std::string_view(reinterpret_cast<const char *>(bytes->data()), bytes->size())));
    if (requestName(receipt.requestID) != record.name)
        fail(CompanionCloudError::Code::invalidRecord);
    if (receipt.message != PhoneReceipt::historyAssetMarker || !record.get<RelayAsset>("payload"))
        return receipt;
    PhoneReceipt whole = decodeAsset<PhoneReceipt>(record, kReceiptAssetLimit);
    if (!receipt.matchesStub(whole))
        fail(CompanionCloudError::Code::invalidRecord);
    return whole;
}

bool CompanionCloud::takePage(const RelayChangePage &page)
{
    std::vector<std::pair<const std::string *, bool>> requests; // name, pending
    for (const RelayResult &result : page.modified) {
        if (!result.name.starts_with(kRequestPrefix))
            continue;
        // A record the relay could not read stays pending, where
        // pendingRequests reports it, as it does a receipt that does not
        // read, instead of failing the whole feed.
        if (!result.record) {
            if (result.errorCode != RelayError::badReply)
                throw RelayError(result.errorCode);
            requests.emplace_back(&result.name, true);
            continue;
        }
        // A record without its sealed workspace was never a phone's request
        // (a phone always writes one): it would be fetched on every call.
        bool pending = result.record->get<std::string>("workspaceID") != nullptr;
        try {
            pending = pending && !isFinal(decodeReceipt(*result.record));
        } catch (const Error &) {
        }
        requests.emplace_back(&result.name, pending);
    }
    std::size_t added = 0;
    for (const auto &[name, pending] : requests)
        added += pending && !m_pendingIDs.contains(*name) ? 1 : 0;
    if (added > 0 && m_pendingIDs.size() + added > kPendingLimit)
        return false;
    for (const auto &[name, pending] : requests) {
        if (pending)
            m_pendingIDs.insert(*name);
        else
            m_pendingIDs.erase(*name);
    }
    for (const std::string &name : page.deleted)
        m_pendingIDs.erase(name);
    return true;
}

QCoro::Task<> CompanionCloud::collectChanges(std::int64_t generation)
{
    QPointer<CompanionCloud> self(this);
    const auto database = m_database;
    for (int pages = 0; pages < kFeedPagesPerCall; ++pages) {
        checkAccount(self, generation);
        const std::vector<std::string> requestFields{"receipt", "workspaceID"};
        const RelayChangePage page = co_await database->changes(m_token, requestFields);
        checkAccount(self, generation);
        if (!takePage(page))
            break;
        m_token = page.token;
        if (!page.moreComing)
            break;
    }
}

QCoro::Task<CompanionPendingRequests> CompanionCloud::pendingRequests(Uuid workspaceID)
{
    QPointer<CompanionCloud> self(this);
    const std::int64_t generation = m_generation;
    bool expired = false;
    try {
        co_await collectChanges(generation);
    } catch (const RelayError &e) {
        if (e.code() != RelayError::changeTokenExpired)
            throw;
        expired = true;
    }
    if (expired) {
        checkAccount(self, generation);
        m_token.reset();
        m_pendingIDs.clear();
        co_await collectChanges(generation);
    }
    const std::string workspace = workspaceID.text();
    CompanionPendingRequests pending;
    const std::set<std::string> names = m_pendingIDs;
    const std::vector<std::string> requestFields{"workspaceID", "payload", "receipt"};
    for (const std::string &name : names) {
        // A record too large to read is reported, as one that does not
        // read, and one whose reply broke off is reported as such and read
        // again by the next call; any other failure of a fetch still ends
        // the call.
        std::optional<RelayRecord> record;
        std::vector<Uuid> *left = nullptr;
        try {
            record = co_await fetch(name, requestFields, generation, kAttachRequestLimit);
        } catch (const RelayReplyCut &) {
            left = &pending.cutOff;
        } catch (const RelayError &e) {
            if (e.code() != RelayError::badReply)
                throw;
            left = &pending.unreadable;
        }
        if (left) {
            if (const auto id = Uuid::parse(std::string_view(name).substr(kRequestPrefix.size())))
                left->push_back(*id);
            continue;
        }
        const std::string *owner = record ? record->get<std::string>("workspaceID") : nullptr;
        // Gone, or not this workspace's: this relay publishes one workspace,
        // so the name would only take room in the set for good.
        if (!owner || *owner != workspace) {
            m_pendingIDs.erase(name);
            continue;
        }
        // One record that does not read must not hold back the others: it
        // stays pending and is reported, and a fetch that fails still ends
        // the call.
        try {
            if (isFinal(decodeReceipt(*record)))
                continue;
            if (record->olderKey) {
                if (const auto id = Uuid::parse(std::string_view(name).substr(kRequestPrefix.size())))
                    pending.outdated.push_back(*id);
                continue;
            }
            PhoneRequest request = decodeAsset<PhoneRequest>(*record, kAttachRequestLimit);
            if (request.workspaceID == workspaceID && requestName(request.id) == name)
                pending.requests.push_back(std::move(request));
        } catch (const Error &) {
            if (const auto id = Uuid::parse(std::string_view(name).substr(kRequestPrefix.size())))
                pending.unreadable.push_back(*id);
        }
    }
    std::stable_sort(pending.requests.begin(), pending.requests.end(),
                     [](const PhoneRequest &a, const PhoneRequest &b) {
                         if (a.createdAt != b.createdAt)
                             return a.createdAt < b.createdAt;
                         return a.id < b.id; // bytes order as the upper-case text does
                     });
    co_return pending;
}

QCoro::Task<std::optional<PhoneReceipt>> CompanionCloud::submit(PhoneRequest request)
{
    QPointer<CompanionCloud> self(this);
    const std::int64_t generation = m_generation;
    std::string name = requestName(request.id);
    const std::vector<std::string> receiptFields{"workspaceID", "receipt"};
    const auto stored = co_await fetch(name, receiptFields, generation);
    if (stored) {
        const std::string *owner = stored->get<std::string>("workspaceID");
        if (!owner || *owner != request.workspaceID.text())
            fail(CompanionCloudError::Code::invalidRecord);
        auto receipt = decodeReceipt(*stored);
        if (!receipt || receipt->message != PhoneReceipt::historyAssetMarker)
            co_return receipt;
        const std::vector<std::string> wholeReceiptFields{"receipt", "payload"};
        const auto whole = co_await fetch(name, wholeReceiptFields, generation, kReceiptAssetLimit);
        if (!whole || whole->changeTag != stored->changeTag)
            co_return std::nullopt;
        co_return decodeReceipt(*whole);
    }
    const bool attaches = std::holds_alternative<PhoneRequest::AttachFile>(request.action);
    const AssetFile asset(assetFile(request, attaches ? kAttachRequestLimit : kRequestLimit));
    RelayRecord record = RelayRecord::make(std::string(kSyncType), std::move(name));
    record.set("workspaceID", request.workspaceID.text());
    record.set("payload", RelayAsset::borrowing(asset.path()));
    co_await save(std::move(record), generation);
    co_return std::nullopt;
}

QCoro::Task<> CompanionCloud::acknowledge(PhoneReceipt receipt)
{
    QPointer<CompanionCloud> self(this);
    const std::int64_t generation = m_generation;
    std::string name = requestName(receipt.requestID);
    // The request's own file is not fetched: a stored summary belongs to a
    // final receipt, which is kept whatever the full one holds.
    const std::vector<std::string> receiptFields{"workspaceID", "receipt"};
    auto record = co_await fetch(name, receiptFields, generation);
    if (!record)
        co_return;
    // A request sealed before the last key rotation is answered under the
    // current key whole, so that a phone given the new link reads the answer.
    if (record->olderKey)
        if (const std::string *owner = record->get<std::string>("workspaceID"))
            record->set("workspaceID", std::string(*owner));
    // A stored receipt that does not read (planted with the request, or
    // damaged) counts as none: the answer takes its place once, instead of
    // the request failing every round.
    std::optional<PhoneReceipt> stored;
    try {
        stored = decodeReceipt(*record);
    } catch (const Error &) {
    }
    if (stored && (*stored == receipt || stored->outcome != PhoneReceipt::Outcome::waiting))
        co_return;
    const bool final = receipt.outcome != PhoneReceipt::Outcome::waiting;
    std::optional<AssetFile> asset;
    // The payload holds the request for as long as the answer is waiting,
    // since every pendingRequests reads it again: a waiting receipt stays
    // whole in `receipt`, whatever it carries.
    if (!final || !receipt.carriesRecords()) {
        record->set("receipt", bytesOf(json::write(encode(receipt), kPhoneReceiptWriteOptions)));
        if (final)
            record->remove("payload");
    } else {
        asset.emplace(assetFile(receipt, kReceiptAssetLimit));
        record->set("payload", RelayAsset::borrowing(asset->path()));
        record->set("receipt", bytesOf(json::write(encode(receipt.stub()), kPhoneReceiptWriteOptions)));
    }
    co_await save(std::move(*record), generation);
    if (final)
        m_pendingIDs.erase(name);
}

QCoro::Task<> CompanionCloud::retire(Uuid requestID)
{
    const auto database = m_database;
    checkBound();
    co_await database->remove(requestName(requestID));
}

} // namespace pairwell
