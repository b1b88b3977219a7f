#pragma once

#include "pairwell/companion/cloud/CompanionTransport.h"
#include "pairwell/companion/cloud/RelayDatabase.h"
#include "pairwell/crypto/Crypto.h"
#include "pairwell/json/Write.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace pairwell {

// The companion relay: both ends' records in one relay database, under the
// binding to the relay account the end observed. Confined to the main
// thread. Every operation remembers the account generation it began under
// and fails with accountChanged rather than mix two accounts' records.
class CompanionCloud : public QObject, public CompanionControlTransport
{
    Q_OBJECT

public:
    // Byte limits of the relay's JSON assets and fields.
    static constexpr std::int64_t kSnapshotLimit = 33'554'432;
    static constexpr std::int64_t kRequestLimit = 1'048'576;
    static constexpr std::int64_t kAttachRequestLimit = 16'777'216;
    static constexpr std::int64_t kReceiptAssetLimit = 33'554'432;
    static constexpr std::size_t kControlBodyLimit = 196'608;
    // How many long-expired control records one sweep removes at most.
    static constexpr int kSweepBudget = 32;
    // How many pages one pendingRequests reads of the change feed, and one
    // listing of control records: a server that always has more cannot hold
    // a call for ever. The feed goes on from its token at the next call, and
    // the listing from where it stopped at the next listing of the same
    // workspace, kind and device, which starts over once it reached the end.
    static constexpr int kFeedPagesPerCall = 20;
    static constexpr int kListingPagesPerCall = 16;
    // How many request names the pending set holds: a feed page that would
    // take it past this waits, its token unread, until answers make room.
    static constexpr std::size_t kPendingLimit = 1024;

    // The refresh state of a snapshot under the change tag of the record
    // that held it (see publish and snapshot), and for publish the digest of
    // its content apart from `updatedAt`.
    struct Inspection
    {
        std::string tag;
        PhoneSnapshot::RefreshState state;
        std::optional<crypto::Sha256Digest> content;
    };

    explicit CompanionCloud(std::shared_ptr<RelayDatabase> database, QObject *parent = nullptr);

    QCoro::Task<std::string> accountKey() override;
    QCoro::Task<> prepare(std::string account) override;
    // Forgets the account binding, the change token, the pending request
    // names and both inspections; operations under way fail at their next
    // account check.
    void invalidateAccount();
    void bindAccount(const std::string &account);

    QCoro::Task<> publish(PhoneSnapshot snapshot) override;
    QCoro::Task<CompanionSnapshotUpdate> snapshot(std::optional<PhoneSnapshot> held) override;
    QCoro::Task<CompanionPendingRequests> pendingRequests(Uuid workspaceID) override;
    QCoro::Task<std::optional<PhoneReceipt>> submit(PhoneRequest request) override;
    QCoro::Task<> acknowledge(PhoneReceipt receipt) override;
    QCoro::Task<> retire(Uuid requestID) override;
    QCoro::Task<> putFile(TaskFile file, json::Bytes data, Uuid workspaceID) override;
    QCoro::Task<json::Bytes> getFile(TaskFile file, Uuid workspaceID) override;
    QCoro::Task<> sendControl(CompanionControlRecord record) override;
    QCoro::Task<std::vector<CompanionControlRecord>> listControls(Uuid workspaceID, CompanionControlKind kind,
                                                                  std::optional<Uuid> deviceID) override;
    QCoro::Task<> retireControl(CompanionControlRecord record) override;
    std::optional<std::string> writerOf(const CompanionControlRecord &record) const override;
    // Each control record names the relay user it belongs to, the one user
    // besides the computer that may delete it. By default that is the user
    // this end writes as (a phone's own records); the computer names the
    // relay user of the device a record goes to through `relayUserOf`, and
    // none when it is unknown.
    void setRecipients(std::function<std::optional<std::string>(const Uuid &deviceID)> relayUserOf)
    {
        m_recipients = std::move(relayUserOf);
    }
    // Removes up to kSweepBudget control records of the workspace that
    // expired more than a day before `now`: nothing else ever deletes a
    // record that its reader never retired. Gives how many went.
    QCoro::Task<int> sweepExpiredControls(Uuid workspaceID);

    // True for the relay failures that pass by themselves (3, 4, 6, 7, 23).
    static bool isTransientTransportError(const std::exception_ptr &error);
    static bool isTransientTransportError(const std::exception &error);

    // The clock of the control records' checks; the system clock by default.
    void setClock(std::function<CompanionDate()> now) { m_now = std::move(now); }
    // Where assets are written before a save: a folder only this user can
    // enter. By default processPrivateFolder(), made only when first needed.
    void setTemporaryFolder(std::filesystem::path folder) { m_temporaryFolder = std::move(folder); }
    std::filesystem::path temporaryFolder() const
    {
        return m_temporaryFolder.empty() ? processPrivateFolder() : m_temporaryFolder;
    }
    // A folder of this process's own in the system's temporary folder, 0700,
    // removed when the process ends: for a relay given no folder of its own.
    static std::filesystem::path processPrivateFolder();

    std::int64_t accountGeneration() const { return m_generation; }
    const std::optional<std::string> &observedAccount() const { return m_observedAccount; }
    const std::optional<std::string> &boundAccount() const { return m_boundAccount; }
    const std::optional<std::string> &preparedAccount() const { return m_preparedAccount; }
    const std::optional<std::string> &changeToken() const { return m_token; }
    const std::set<std::string> &pendingNames() const { return m_pendingIDs; }
    const std::optional<Inspection> &readInspection() const { return m_readInspection; }
    const std::optional<Inspection> &writeInspection() const { return m_writeInspection; }

private:
    // A temporary asset file, removed when the save that carries it is over.
    class AssetFile;

    void checkAccount(const QPointer<CompanionCloud> &self, std::int64_t generation) const;
    void checkBound() const;
    QCoro::Task<std::optional<RelayRecord>> fetch(std::string name, std::vector<std::string> keys,
                                                  std::int64_t generation, std::int64_t assetLimit = 0);
    QCoro::Task<> save(RelayRecord record, std::int64_t generation);
    std::filesystem::path writeAsset(const std::string &bytes, std::int64_t limit) const;
    template <class T> std::filesystem::path assetFile(const T &value, std::int64_t limit) const
    {
        return writeAsset(json::write(encode(value), {.escapeSlashes = false}), limit);
    }
    template <class T> static T decodeAsset(const RelayRecord &record, std::int64_t limit);
    QCoro::Task<> writeSnapshot(RelayRecord record, PhoneSnapshot snapshot, std::int64_t generation);
    QCoro::Task<> collectChanges(std::int64_t generation);
    // Applies one feed page to the pending set; false, changing nothing, when
    // the page would take the set past kPendingLimit.
    bool takePage(const RelayChangePage &page);
    static std::optional<PhoneReceipt> decodeReceipt(const RelayRecord &record);
    static std::string controlName(const CompanionControlRecord &record);
    static CompanionControlRecord decodeControl(const RelayRecord &record);

    std::shared_ptr<RelayDatabase> m_database;
    std::function<CompanionDate()> m_now;
    std::filesystem::path m_temporaryFolder;
    std::function<std::optional<std::string>(const Uuid &)> m_recipients;
    // Record id → the relay user it named, from the latest listings.
    std::map<Uuid, std::string> m_writers;
    // Listing (workspace/kind/device) → the cursor a listing cut short at
    // its page cap stopped at.
    std::map<std::string, std::string> m_listingPlaces;

    std::optional<std::string> m_observedAccount;
    std::optional<std::string> m_boundAccount;
    std::int64_t m_generation = 0;
    std::optional<std::string> m_preparedAccount;
    std::optional<std::string> m_token;
    std::set<std::string> m_pendingIDs;
    std::optional<Inspection> m_readInspection;
    std::optional<Inspection> m_writeInspection;
};

} // namespace pairwell
