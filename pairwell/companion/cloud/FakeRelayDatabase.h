#pragma once

#include "pairwell/companion/cloud/RelayDatabase.h"

#include <QObject>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace pairwell {

// An in-memory relay store for tests, with the rights and conflicts of the
// real server: users with a password and a role, the guard's rules for
// phones (a phone's control records name it in `relayUser`), change tags, a change feed in pages, keyset-paged queries and file
// assets. Several connections (users) share one store. Any call can be held
// open or failed with a relay code.
class FakeRelayDatabase : public QObject, public RelayDatabase
{
    Q_OBJECT

public:
    enum class Role { administrator, computer, phone };
    enum class Call { accountStatus, userRecordName, lookUpZone, saveZone, fetch, save, remove, changes, query };

    struct Store;

    // A new store with its database, and a connection as its computer user.
    FakeRelayDatabase();
    FakeRelayDatabase(std::shared_ptr<Store> store, std::string user, std::string password);
    ~FakeRelayDatabase() override;

    void addUser(const std::string &user, const std::string &password, Role role);
    // Another connection to the same store.
    std::shared_ptr<FakeRelayDatabase> connect(std::string user, std::string password) const;
    // The database dropped and made again, empty, its feed starting over.
    void recreateDatabase();
    void dropDatabase();
    // How many changes one feed page holds (500 by default).
    void setFeedPageSize(int size);

    // The account as this connection reports it.
    void setCapability(bool capable) { m_capable = capable; }
    void setAccountStatus(RelayAccountStatus status) { m_status = status; }
    void setUserRecordName(std::string name) { m_recordName = std::move(name); }
    void setTemporaryFolder(std::filesystem::path folder) { m_temporaryFolder = std::move(folder); }

    // A hostile server. An endless feed makes up a full page of new request
    // records without fields before each page it gives, so every page says
    // that more is coming under a token never given before; fresh cursors
    // give every query the first page again, ending with a cursor never
    // given before.
    void setEndlessFeed(bool endless) { m_endlessFeed = endless; }
    void setFreshCursors(bool fresh) { m_freshCursors = fresh; }

    // The next call of that kind fails with `code`.
    void failNext(Call call, int code);
    // The next `times` fetches of that record that would hand out one of its
    // files break off as a reply cut short (RelayReplyCut).
    void cutDownloads(std::string name, int times) { m_cuts[std::move(name)] = times; }
    // Calls of that kind wait, after counting, until released.
    void hold(Call call);
    void release(Call call);
    int calls(Call call) const;
    int waiting(Call call) const;

    // The raw stored value of a field, or none; for tampering in tests.
    std::optional<RelayValue> storedField(const std::string &name, const std::string &field) const;
    void setStoredField(const std::string &name, const std::string &field, RelayValue value);
    bool exists(const std::string &name) const;

    bool hasCapability() const override { return m_capable; }
    std::optional<std::string> writerName() const override { return m_user; }
    QCoro::Task<RelayAccountStatus> accountStatus() override;
    QCoro::Task<std::string> userRecordName() override;
    QCoro::Task<> lookUpZone() override;
    QCoro::Task<> saveZone() override;
    QCoro::Task<std::optional<RelayRecord>> fetch(std::string name, std::vector<std::string> keys,
                                                  std::int64_t assetLimit) override;
    QCoro::Task<> save(RelayRecord record) override;
    QCoro::Task<> remove(std::string name) override;
    QCoro::Task<RelayChangePage> changes(std::optional<std::string> token, std::vector<std::string> keys) override;
    QCoro::Task<RelayQueryPage> query(RelayQuery query, std::optional<std::string> cursor) override;
    // Held calls end at once, failing.
    void abortCalls() override;

signals:
    void released(int call);

private:
    QCoro::Task<> enter(Call call);
    Role authenticate() const;
    void requireDatabase() const;
    RelayRecord exposed(const std::string &name, const std::vector<std::string> &keys, std::int64_t assetLimit) const;

    std::shared_ptr<Store> m_store;
    std::string m_user;
    std::string m_password;
    bool m_capable = true;
    RelayAccountStatus m_status = RelayAccountStatus::available;
    std::string m_recordName;
    std::filesystem::path m_temporaryFolder;
    std::map<Call, int> m_failures;
    std::map<Call, int> m_calls;
    std::map<Call, int> m_waiting;
    std::map<Call, bool> m_held;
    std::map<std::string, int> m_cuts;
    bool m_endlessFeed = false;
    bool m_freshCursors = false;
    int m_cursorsGiven = 0;
    int m_aborts = 0;
};

} // namespace pairwell
