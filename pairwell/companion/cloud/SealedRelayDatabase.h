#pragma once

#include "pairwell/companion/cloud/RelayDatabase.h"
#include "pairwell/companion/cloud/RelaySeal.h"

#include <filesystem>
#include <memory>
#include <set>
#include <string>

namespace pairwell {

// Seals what the relay server stores and opens what it gives back, over
// another RelayDatabase that keeps sealed bytes. Field values and assets are
// sealed for their record and field; only record names and types, the five
// query fields of control records and the relay user a control record
// belongs to (`relayUser`) stay plain. A file record's stored
// name carries a keyed digest instead of the file's SHA-256.
//
// A record that does not open counts as absent on every read. The records
// only the computer writes (the snapshot and files) are deleted when the
// computer finds them unreadable, so that writing them anew can succeed;
// other unreadable records are remembered for the repair.
//
// Made with std::make_shared: a call in flight keeps the object alive.
//
// The zone is a record of its own ("zone-meta"): the relay account it belongs
// to and an instance id that a recreated database changes. Change tokens
// carry that instance, so a token from before a recreation expires instead of
// silently reading an empty feed.
class SealedRelayDatabase : public RelayDatabase, public std::enable_shared_from_this<SealedRelayDatabase>
{
public:
    enum class Role { computer, phone };

    static constexpr std::string_view kZoneName = "zone-meta";
    static constexpr std::string_view kZoneType = "QuillmereZone";

    SealedRelayDatabase(std::shared_ptr<RelayDatabase> inner, RelaySeal seal, Role role,
                        std::filesystem::path temporaryFolder);

    bool hasCapability() const override;
    std::optional<std::string> writerName() const override { return m_inner->writerName(); }
    QCoro::Task<RelayAccountStatus> accountStatus() override;
    // The relay account's UUID, once the server accepted the credentials.
    QCoro::Task<std::string> userRecordName() override;
    QCoro::Task<> lookUpZone() override;
    QCoro::Task<> saveZone() override;
    QCoro::Task<std::optional<RelayRecord>> fetch(std::string name, std::vector<std::string> keys,
                                                  std::int64_t assetLimit) override;
    QCoro::Task<> save(RelayRecord record) override;
    QCoro::Task<> remove(std::string name) override;
    QCoro::Task<RelayChangePage> changes(std::optional<std::string> token, std::vector<std::string> keys) override;
    QCoro::Task<RelayQueryPage> query(RelayQuery query, std::optional<std::string> cursor) override;
    void abortCalls() override { m_inner->abortCalls(); }

    const RelaySeal &seal() const { return *m_seal; }
    // How many unreadable names are remembered for the repair: a server that
    // makes up records under ever new names cannot grow the set for good.
    // Those past it are noted when read again after a repair.
    static constexpr std::size_t kUnreadableLimit = 1024;

    // Stored names of records found unreadable since the last repair.
    const std::set<std::string> &unreadableRecords() const { return m_unreadable; }
    // Deletes the unreadable records found so far; gives how many went.
    QCoro::Task<int> repair();
    // Seals the zone record and the snapshot record again under the current
    // key generation, after a key rotation; those already under it are left.
    QCoro::Task<> resealComputerRecords();

    // The name the server stores a record under.
    std::string storedName(std::string_view name) const;

private:
    struct Zone
    {
        Uuid instance;
        Uuid account;
    };
    QCoro::Task<std::optional<Zone>> readZone();
    // The opened record, or none when any of its fields does not open.
    std::optional<RelayRecord> open(const RelayRecord &stored, std::string_view name) const;
    void noteUnreadable(const std::string &storedName);
    // The results that open; the others are noted as unreadable and left out.
    std::vector<RelayResult> openResults(std::vector<RelayResult> results);

    std::shared_ptr<RelayDatabase> m_inner;
    std::shared_ptr<const RelaySeal> m_seal;
    Role m_role;
    std::filesystem::path m_temporaryFolder;
    std::set<std::string> m_unreadable;
};

} // namespace pairwell
