#include "pairwell/companion/cloud/FakeRelayDatabase.h"

#include "pairwell/companion/cloud/CompanionCloud.h"
#include "pairwell/companion/cloud/RelayError.h"
#include "pairwell/crypto/Crypto.h"
#include "pairwell/json/Uuid.h"

#include <QPointer>
#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>

namespace pairwell {

namespace {

// An asset as the store keeps it: its bytes.
struct StoredAsset
{
    json::Bytes bytes;
};
using StoredValue = std::variant<std::string, std::int64_t, CompanionDate, json::Bytes, StoredAsset>;

struct StoredRecord
{
    std::string type;
    std::map<std::string, StoredValue, std::less<>> fields;
    std::string tag;
    int revision = 0;
    bool deleted = false;
};

struct Change
{
    std::int64_t sequence = 0;
    std::string name;
};

[[noreturn]] void failWith(int code)
{
    throw RelayError(code);
}

json::Bytes readFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        failWith(RelayError::badReply);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whether the plain `relayUser` of these fields is `user`.
template <class Fields> bool namesWriter(const Fields &fields, const std::string &user)
{
    const auto it = fields.find("relayUser");
    const auto *named = it == fields.end() ? nullptr : std::get_if<std::string>(&it->second);
    return named && *named == user;
}

} // namespace

struct FakeRelayDatabase::Store
{
    struct User
    {
        std::string password;
        Role role;
    };
    std::map<std::string, User> users;
    bool databaseExists = true;
    std::map<std::string, StoredRecord> records;
    std::vector<Change> feed;
    std::int64_t sequence = 0;
    int feedPageSize = 500;

    void changed(const std::string &name)
    {
        std::erase_if(feed, [&](const Change &c) { return c.name == name; });
        feed.push_back({++sequence, name});
    }
};

FakeRelayDatabase::FakeRelayDatabase() : FakeRelayDatabase(std::make_shared<Store>(), "computer", "computer-password")
{
    addUser("computer", "computer-password", Role::computer);
}

FakeRelayDatabase::FakeRelayDatabase(std::shared_ptr<Store> store, std::string user, std::string password)
    : m_store(std::move(store)), m_user(std::move(user)), m_password(std::move(password)),
      m_recordName(Uuid::generate().text()), m_temporaryFolder(CompanionCloud::processPrivateFolder())
{
}

FakeRelayDatabase::~FakeRelayDatabase() = default;

void FakeRelayDatabase::addUser(const std::string &user, const std::string &password, Role role)
{
    m_store->users[user] = {password, role};
}

std::shared_ptr<FakeRelayDatabase> FakeRelayDatabase::connect(std::string user, std::string password) const
{
    auto other = std::make_shared<FakeRelayDatabase>(m_store, std::move(user), std::move(password));
    other->m_recordName = m_recordName;
    other->m_temporaryFolder = m_temporaryFolder;
    return other;
}

void FakeRelayDatabase::recreateDatabase()
{
    m_store->records.clear();
    m_store->feed.clear();
    m_store->sequence = 0;
    m_store->databaseExists = true;
}

void FakeRelayDatabase::dropDatabase()
{
    recreateDatabase();
    m_store->databaseExists = false;
}

void FakeRelayDatabase::setFeedPageSize(int size)
{
    m_store->feedPageSize = size;
}

void FakeRelayDatabase::failNext(Call call, int code)
{
    m_failures[call] = code;
}

void FakeRelayDatabase::hold(Call call)
{
    m_held[call] = true;
}

void FakeRelayDatabase::abortCalls()
{
    ++m_aborts;
    emit released(-1);
}

void FakeRelayDatabase::release(Call call)
{
    m_held[call] = false;
    emit released(static_cast<int>(call));
}

int FakeRelayDatabase::calls(Call call) const
{
    const auto it = m_calls.find(call);
    return it == m_calls.end() ? 0 : it->second;
}

int FakeRelayDatabase::waiting(Call call) const
{
    const auto it = m_waiting.find(call);
    return it == m_waiting.end() ? 0 : it->second;
}

QCoro::Task<> FakeRelayDatabase::enter(Call call)
{
    ++m_calls[call];
    QPointer<FakeRelayDatabase> self(this);
    const int aborts = m_aborts;
    while (m_held[call]) {
        ++m_waiting[call];
        co_await qCoro(this, &FakeRelayDatabase::released);
        if (!self)
            failWith(RelayError::networkFailure);
        --m_waiting[call];
        if (m_aborts != aborts)
            failWith(RelayError::networkFailure);
    }
    if (const auto it = m_failures.find(call); it != m_failures.end()) {
        const int code = it->second;
        m_failures.erase(it);
        failWith(code);
    }
}

FakeRelayDatabase::Role FakeRelayDatabase::authenticate() const
{
    const auto it = m_store->users.find(m_user);
    if (it == m_store->users.end() || it->second.password != m_password)
        failWith(RelayError::notAuthenticated);
    return it->second.role;
}

void FakeRelayDatabase::requireDatabase() const
{
    if (!m_store->databaseExists)
        failWith(RelayError::zoneNotFound);
}

std::optional<RelayValue> FakeRelayDatabase::storedField(const std::string &name, const std::string &field) const
{
    const auto it = m_store->records.find(name);
    if (it == m_store->records.end() || it->second.deleted)
        return std::nullopt;
    const auto f = it->second.fields.find(field);
    if (f == it->second.fields.end())
        return std::nullopt;
    return std::visit(
        [](const auto &v) -> RelayValue {
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, StoredAsset>)
                return json::Bytes(v.bytes);
            else
                return v;
        },
        f->second);
}

void FakeRelayDatabase::setStoredField(const std::string &name, const std::string &field, RelayValue value)
{
    StoredRecord &record = m_store->records.at(name);
    std::visit(
        [&](auto &v) {
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, RelayAsset>)
                record.fields[field] = StoredAsset{readFile(v.file->path())};
            else
                record.fields[field] = std::move(v);
        },
        value);
}

bool FakeRelayDatabase::exists(const std::string &name) const
{
    const auto it = m_store->records.find(name);
    return it != m_store->records.end() && !it->second.deleted;
}

QCoro::Task<RelayAccountStatus> FakeRelayDatabase::accountStatus()
{
    co_await enter(Call::accountStatus);
    co_return m_status;
}

QCoro::Task<std::string> FakeRelayDatabase::userRecordName()
{
    co_await enter(Call::userRecordName);
    authenticate();
    // A copy: QCoro 0.8 moves from a non-const lvalue that co_return names.
    co_return std::string(m_recordName);
}

QCoro::Task<> FakeRelayDatabase::lookUpZone()
{
    co_await enter(Call::lookUpZone);
    authenticate();
    requireDatabase();
}

QCoro::Task<> FakeRelayDatabase::saveZone()
{
    co_await enter(Call::saveZone);
    const Role role = authenticate();
    if (m_store->databaseExists)
        co_return;
    if (role != Role::administrator)
        failWith(RelayError::permissionFailure);
    m_store->databaseExists = true;
}

RelayRecord FakeRelayDatabase::exposed(const std::string &name, const std::vector<std::string> &keys,
                                       std::int64_t assetLimit) const
{
    const StoredRecord &stored = m_store->records.at(name);
    RelayRecord record = RelayRecord::make(stored.type, name);
    record.changeTag = stored.tag;
    for (const std::string &key : keys) {
        const auto it = stored.fields.find(key);
        if (it == stored.fields.end())
            continue;
        if (const auto *asset = std::get_if<StoredAsset>(&it->second)) {
            const auto size = static_cast<std::int64_t>(asset->bytes.size());
            if (size > assetLimit) {
                record.fields.emplace(key, RelayAsset{.file = nullptr, .size = size});
                continue;
            }
            auto file = std::make_shared<const RelayFile>(m_temporaryFolder / Uuid::generate().text(), true);
            try {
                writePrivateFile(file->path(), std::string_view(reinterpret_cast<const char *>(asset->bytes.data()),
                                                                asset->bytes.size()));
            } catch (const std::filesystem::filesystem_error &) {
                failWith(RelayError::badReply);
            }
            record.fields.emplace(key, RelayAsset{.file = std::move(file), .size = size});
            continue;
        }
        record.fields.emplace(key, std::visit(
                                       [](const auto &v) -> RelayValue {
                                           if constexpr (std::is_same_v<std::decay_t<decltype(v)>, StoredAsset>)
                                               return json::Bytes{};
                                           else
                                               return v;
                                       },
                                       it->second));
    }
    return record;
}

QCoro::Task<std::optional<RelayRecord>> FakeRelayDatabase::fetch(std::string name, std::vector<std::string> keys,
                                                                 std::int64_t assetLimit)
{
    co_await enter(Call::fetch);
    authenticate();
    requireDatabase();
    if (!exists(name))
        co_return std::nullopt;
    if (const auto cut = m_cuts.find(name); cut != m_cuts.end() && cut->second > 0) {
        const StoredRecord &stored = m_store->records.at(name);
        const bool download = std::ranges::any_of(keys, [&](const std::string &key) {
            const auto it = stored.fields.find(key);
            const auto *asset = it == stored.fields.end() ? nullptr : std::get_if<StoredAsset>(&it->second);
            return asset && static_cast<std::int64_t>(asset->bytes.size()) <= assetLimit;
        });
        if (download) {
            --cut->second;
            throw RelayReplyCut();
        }
    }
    co_return exposed(name, keys, assetLimit);
}

QCoro::Task<> FakeRelayDatabase::save(RelayRecord record)
{
    co_await enter(Call::save);
    const Role role = authenticate();
    requireDatabase();
    const bool present = exists(record.name);
    // The guard: a phone creates requests and the control records that name
    // it, and nothing else.
    if (role == Role::phone
        && (present
            || !(record.name.starts_with("request-")
                 || (record.name.starts_with("control-v2-") && namesWriter(record.fields, m_user)))))
        failWith(RelayError::permissionFailure);
    if (present ? record.changeTag != m_store->records.at(record.name).tag : record.changeTag.has_value())
        failWith(RelayError::recordChanged);
    StoredRecord &stored = m_store->records[record.name];
    if (!present)
        stored =
            StoredRecord{.type = record.type, .fields = {}, .tag = {}, .revision = stored.revision, .deleted = false};
    for (const std::string &key : record.changedKeys) {
        const RelayValue *value = record.find(key);
        if (!value) {
            stored.fields.erase(key);
            continue;
        }
        setStoredField(record.name, key, *value);
    }
    stored.revision += 1;
    const crypto::Bytes random = crypto::randomBytes(8);
    stored.tag = std::to_string(stored.revision) + "-" + json::base64Encode(random);
    m_store->changed(record.name);
}

QCoro::Task<> FakeRelayDatabase::remove(std::string name)
{
    co_await enter(Call::remove);
    const Role role = authenticate();
    requireDatabase();
    if (!exists(name))
        failWith(RelayError::unknownItem);
    StoredRecord &stored = m_store->records.at(name);
    if (role == Role::phone && !(name.starts_with("control-v2-") && namesWriter(stored.fields, m_user)))
        failWith(RelayError::permissionFailure);
    stored.fields.clear();
    stored.deleted = true;
    stored.revision += 1;
    stored.tag = std::to_string(stored.revision) + "-deleted";
    m_store->changed(name);
}

QCoro::Task<RelayChangePage> FakeRelayDatabase::changes(std::optional<std::string> token, std::vector<std::string> keys)
{
    co_await enter(Call::changes);
    authenticate();
    requireDatabase();
    std::int64_t since = 0;
    if (token) {
        const auto [end, error] = std::from_chars(token->data(), token->data() + token->size(), since);
        if (error != std::errc() || end != token->data() + token->size() || since < 0)
            failWith(RelayError::changeTokenExpired);
    }
    for (int i = 0; m_endlessFeed && i < m_store->feedPageSize; ++i) {
        const std::string name = std::string(kRelayRequestPrefix) + Uuid::generate().text();
        m_store->records[name] = StoredRecord{.type = "QuillmereSync", .fields = {}, .tag = "1-made-up", .revision = 1,
                                              .deleted = false};
        m_store->changed(name);
    }
    RelayChangePage page;
    std::int64_t last = since;
    int count = 0;
    for (const Change &change : m_store->feed) {
        if (change.sequence <= since)
            continue;
        if (count == m_store->feedPageSize)
            break;
        ++count;
        last = change.sequence;
        if (!exists(change.name))
            page.deleted.push_back(change.name);
        else if (change.name.starts_with(kRelayRequestPrefix))
            page.modified.push_back({.name = change.name, .record = exposed(change.name, keys, 0), .errorCode = 0});
    }
    page.token = std::to_string(last);
    page.moreComing = count == m_store->feedPageSize;
    co_return page;
}

QCoro::Task<RelayQueryPage> FakeRelayDatabase::query(RelayQuery query, std::optional<std::string> cursor)
{
    co_await enter(Call::query);
    authenticate();
    requireDatabase();
    const auto dateOf = [&](const StoredRecord &r, const std::string &field) -> std::optional<CompanionDate> {
        const auto it = r.fields.find(field);
        const auto *date = it == r.fields.end() ? nullptr : std::get_if<CompanionDate>(&it->second);
        return date ? std::optional(*date) : std::nullopt;
    };
    struct Row
    {
        double key;
        std::string name;
    };
    std::vector<Row> rows;
    for (const auto &[name, r] : m_store->records) {
        if (r.deleted || r.type != query.recordType)
            continue;
        const bool matches = std::all_of(query.equal.begin(), query.equal.end(), [&](const auto &condition) {
            const auto it = r.fields.find(condition.first);
            const auto *text = it == r.fields.end() ? nullptr : std::get_if<std::string>(&it->second);
            return text && *text == condition.second;
        });
        const auto afterDate = query.after ? dateOf(r, query.after->first) : std::nullopt;
        const auto beforeDate = query.before ? dateOf(r, query.before->first) : std::nullopt;
        if (!matches || (query.after && !(afterDate && *afterDate > query.after->second))
            || (query.before && !(beforeDate && *beforeDate < query.before->second)))
            continue;
        const auto sortDate = query.sortedBy.empty() ? std::optional(CompanionDate{}) : dateOf(r, query.sortedBy);
        if (sortDate)
            rows.push_back({sortDate->secondsSince2001, name});
    }
    std::sort(rows.begin(), rows.end(),
              [](const Row &a, const Row &b) { return a.key != b.key ? a.key < b.key : a.name < b.name; });
    std::size_t start = 0;
    if (cursor && !m_freshCursors) {
        const auto tab = cursor->find('\t');
        double key = 0;
        if (tab == std::string::npos || std::from_chars(cursor->data(), cursor->data() + tab, key).ec != std::errc())
            failWith(RelayError::badReply);
        const std::string name = cursor->substr(tab + 1);
        while (start < rows.size() && (rows[start].key < key || (rows[start].key == key && rows[start].name <= name)))
            ++start;
    }
    RelayQueryPage page;
    const std::size_t end = std::min(rows.size(), start + static_cast<std::size_t>(query.limit));
    for (std::size_t i = start; i < end; ++i)
        page.results.push_back({.name = rows[i].name, .record = exposed(rows[i].name, query.keys, 0), .errorCode = 0});
    if (m_freshCursors) {
        page.cursor = "0\tmade-up-" + std::to_string(++m_cursorsGiven);
    } else if (end - start == static_cast<std::size_t>(query.limit)) {
        char text[64];
        const auto result = std::to_chars(text, text + sizeof text, rows[end - 1].key);
        page.cursor = std::string(text, result.ptr) + "\t" + rows[end - 1].name;
    }
    co_return page;
}

} // namespace pairwell

#include "moc_FakeRelayDatabase.cpp"
