#include "pairwell/companion/cloud/SealedRelayDatabase.h"

#include "pairwell/companion/cloud/CompanionCloudError.h"
#include "pairwell/companion/cloud/RelayError.h"
#include "pairwell/json/Write.h"

#include <array>
#include <limits>
#include <system_error>

namespace pairwell {

namespace {

constexpr std::string_view kControlType = "QuillmereControlV2";
constexpr std::array<std::string_view, 6> kPlainControlFields = {"workspaceID", "deviceID",  "kind",
                                                                 "createdAt",   "expiresAt", "relayUser"};
constexpr std::string_view kZoneField = "zone";
constexpr std::string_view kFilePrefix = "file-";
constexpr std::size_t kFileNameSize = 143;
constexpr std::size_t kDigestSize = 64;
constexpr std::string_view kTokenPrefix = "v1:";

bool isPlain(std::string_view type, std::string_view field)
{
    if (type != kControlType)
        return false;
    for (const std::string_view plain : kPlainControlFields)
        if (field == plain)
            return true;
    return false;
}

// The sealed form of a field's value while a save is under way.
struct SealedFiles
{
    std::vector<std::filesystem::path> paths;
    SealedFiles() = default;
    SealedFiles(const SealedFiles &) = delete;
    SealedFiles &operator=(const SealedFiles &) = delete;
    ~SealedFiles()
    {
        std::error_code ignored;
        for (const auto &path : paths)
            std::filesystem::remove(path, ignored);
    }
};

std::optional<Uuid> uuidMember(const json::Value &v, const char *key)
{
    const auto it = v.find(key);
    if (it == v.end() || !it->is_string())
        return std::nullopt;
    return Uuid::parse(it->get_ref<const std::string &>());
}

} // namespace

SealedRelayDatabase::SealedRelayDatabase(std::shared_ptr<RelayDatabase> inner, RelaySeal seal, Role role,
                                         std::filesystem::path temporaryFolder)
    : m_inner(std::move(inner)), m_seal(std::make_shared<const RelaySeal>(std::move(seal))), m_role(role),
      m_temporaryFolder(std::move(temporaryFolder))
{
}

std::string SealedRelayDatabase::storedName(std::string_view name) const
{
    if (name.size() != kFileNameSize || !name.starts_with(kFilePrefix))
        return std::string(name);
    return std::string(name.substr(0, kFileNameSize - kDigestSize))
           + m_seal->fileDigestName(name.substr(kFileNameSize - kDigestSize));
}

bool SealedRelayDatabase::hasCapability() const
{
    return m_inner->hasCapability();
}

QCoro::Task<RelayAccountStatus> SealedRelayDatabase::accountStatus()
{
    const auto keep = shared_from_this();
    const auto inner = m_inner;
    co_return co_await inner->accountStatus();
}

QCoro::Task<std::string> SealedRelayDatabase::userRecordName()
{
    const auto keep = shared_from_this();
    const auto inner = m_inner;
    const auto seal = m_seal;
    co_await inner->userRecordName();
    co_return seal->account().text();
}

std::optional<RelayRecord> SealedRelayDatabase::open(const RelayRecord &stored, std::string_view name) const
{
    RelayRecord out = RelayRecord::make(stored.type, std::string(name));
    out.changeTag = stored.changeTag;
    out.backing = stored.backing;
    for (const auto &[field, value] : stored.fields) {
        if (isPlain(stored.type, field)) {
            out.fields.emplace(field, value);
            continue;
        }
        const RelaySealPlace place{stored.type, name, field};
        if (const auto *asset = std::get_if<RelayAsset>(&value)) {
            const std::int64_t size = std::max<std::int64_t>(0, asset->size - std::int64_t(kRelaySealOverhead));
            if (!asset->file) {
                out.fields.emplace(field, RelayAsset{.file = nullptr, .size = size});
                continue;
            }
            auto plain = std::make_shared<const RelayFile>(m_temporaryFolder / Uuid::generate().text(), true);
            std::uint32_t generation = 0;
            if (!m_seal->openFile(place, asset->file->path(), plain->path(), &generation))
                return std::nullopt;
            out.olderKey = out.olderKey || generation != m_seal->generation();
            std::error_code error;
            const auto opened = std::filesystem::file_size(plain->path(), error);
            out.fields.emplace(
                field, RelayAsset{.file = std::move(plain), .size = error ? 0 : static_cast<std::int64_t>(opened)});
            continue;
        }
        const auto *sealed = std::get_if<json::Bytes>(&value);
        if (!sealed)
            return std::nullopt;
        const auto clear = m_seal->open(place, *sealed);
        auto decoded = clear ? decodeSealedValue(clear->view()) : std::nullopt;
        if (!decoded)
            return std::nullopt;
        out.olderKey = out.olderKey || RelaySeal::generationOf(*sealed) != m_seal->generation();
        out.fields.emplace(field, std::move(*decoded));
    }
    return out;
}

void SealedRelayDatabase::noteUnreadable(const std::string &name)
{
    if (m_unreadable.size() < kUnreadableLimit)
        m_unreadable.insert(name);
}

std::vector<RelayResult> SealedRelayDatabase::openResults(std::vector<RelayResult> results)
{
    std::vector<RelayResult> opened;
    for (RelayResult &result : results) {
        if (!result.record) {
            // One the server holds but the relay could not read: the repair's too.
            if (result.errorCode == RelayError::badReply)
                noteUnreadable(result.name);
            opened.push_back(std::move(result));
            continue;
        }
        if (auto record = open(*result.record, result.name)) {
            opened.push_back({.name = result.name, .record = std::move(record), .errorCode = 0});
            continue;
        }
        noteUnreadable(result.name);
    }
    return opened;
}

QCoro::Task<std::optional<RelayRecord>> SealedRelayDatabase::fetch(std::string name, std::vector<std::string> keys,
                                                                   std::int64_t assetLimit)
{
    const auto keep = shared_from_this();
    const auto inner = m_inner;
    const std::string stored = storedName(name);
    const std::int64_t limit = assetLimit > 0 ? assetLimit + std::int64_t(kRelaySealOverhead) : 0;
    const auto record = co_await inner->fetch(stored, std::move(keys), limit);
    if (!record)
        co_return std::nullopt;
    if (auto opened = open(*record, name))
        co_return opened;
    // Only the computer writes these: a copy it cannot read would otherwise
    // make every save over it fail as a conflict.
    if (m_role == Role::computer && (name == "workspace" || name.starts_with(kFilePrefix))) {
        try {
            co_await inner->remove(stored);
        } catch (const RelayError &) {
        }
    } else {
        noteUnreadable(stored);
    }
    co_return std::nullopt;
}

QCoro::Task<> SealedRelayDatabase::save(RelayRecord record)
{
    const auto keep = shared_from_this();
    const auto inner = m_inner;
    SealedFiles files;
    RelayRecord sealed = RelayRecord::make(record.type, storedName(record.name));
    sealed.changeTag = record.changeTag;
    sealed.backing = record.backing;
    for (const std::string &key : record.changedKeys) {
        const RelayValue *value = record.find(key);
        if (!value) {
            sealed.remove(key);
            continue;
        }
        if (isPlain(record.type, key)) {
            sealed.set(key, *value);
            continue;
        }
        const RelaySealPlace place{record.type, record.name, key};
        if (const auto *asset = std::get_if<RelayAsset>(value)) {
            if (!asset->file)
                throw CompanionCloudError(CompanionCloudError::Code::invalidRecord);
            files.paths.push_back(m_temporaryFolder / Uuid::generate().text());
            m_seal->sealFile(place, asset->file->path(), files.paths.back());
            sealed.set(key, RelayAsset::borrowing(files.paths.back()));
            continue;
        }
        sealed.set(key, m_seal->seal(place, encodeSealedValue(*value)));
    }
    record = {};
    co_await inner->save(std::move(sealed));
}

QCoro::Task<> SealedRelayDatabase::remove(std::string name)
{
    const auto keep = shared_from_this();
    const auto inner = m_inner;
    co_await inner->remove(storedName(name));
}

QCoro::Task<std::optional<SealedRelayDatabase::Zone>> SealedRelayDatabase::readZone()
{
    const auto keep = shared_from_this();
    const auto inner = m_inner;
    const auto seal = m_seal;
    const std::vector<std::string> zoneField{std::string(kZoneField)};
    const auto stored = co_await inner->fetch(std::string(kZoneName), zoneField, 0);
    if (!stored)
        co_return std::nullopt;
    const auto opened = open(*stored, kZoneName);
    const std::string *text = opened ? opened->get<std::string>(kZoneField) : nullptr;
    const auto value = text ? json::tryParse(*text) : std::nullopt;
    const auto instance = value && value->is_object() ? uuidMember(*value, "instance") : std::nullopt;
    const auto account = value && value->is_object() ? uuidMember(*value, "account") : std::nullopt;
    // A zone record this account cannot read, or of another account.
    if (!instance || !account || *account != seal->account())
        throw CompanionCloudError(CompanionCloudError::Code::invalidRecord);
    co_return Zone{*instance, *account};
}

QCoro::Task<> SealedRelayDatabase::lookUpZone()
{
    const auto keep = shared_from_this();
    const auto inner = m_inner;
    co_await inner->lookUpZone();
    if (!co_await readZone())
        throw RelayError(RelayError::zoneNotFound);
}

QCoro::Task<> SealedRelayDatabase::saveZone()
{
    const auto keep = shared_from_this();
    const auto inner = m_inner;
    co_await inner->saveZone();
    json::Value zone = {{"account", m_seal->account().text()}, {"instance", Uuid::generate().text()}};
    RelayRecord record = RelayRecord::make(std::string(kZoneType), std::string(kZoneName));
    record.set(std::string(kZoneField), json::write(zone));
    bool exists = false;
    try {
        co_await save(std::move(record));
    } catch (const RelayError &e) {
        if (e.code() != RelayError::recordChanged)
            throw;
        exists = true;
    }
    if (exists && !co_await readZone())
        throw RelayError(RelayError::zoneNotFound);
}

QCoro::Task<RelayChangePage> SealedRelayDatabase::changes(std::optional<std::string> token,
                                                          std::vector<std::string> keys)
{
    const auto keep = shared_from_this();
    const auto inner = m_inner;
    const auto zone = co_await readZone();
    if (!zone)
        throw RelayError(RelayError::zoneNotFound);
    const std::string prefix = std::string(kTokenPrefix) + zone->instance.text() + ":";
    std::optional<std::string> since;
    if (token) {
        if (!token->starts_with(prefix))
            throw RelayError(RelayError::changeTokenExpired);
        since = token->substr(prefix.size());
    }
    RelayChangePage page = co_await inner->changes(std::move(since), std::move(keys));
    page.modified = openResults(std::move(page.modified));
    page.token = prefix + page.token;
    co_return page;
}

QCoro::Task<RelayQueryPage> SealedRelayDatabase::query(RelayQuery query, std::optional<std::string> cursor)
{
    const auto keep = shared_from_this();
    const auto inner = m_inner;
    RelayQueryPage page = co_await inner->query(std::move(query), std::move(cursor));
    page.results = openResults(std::move(page.results));
    co_return page;
}

QCoro::Task<int> SealedRelayDatabase::repair()
{
    const auto keep = shared_from_this();
    const auto inner = m_inner;
    const std::set<std::string> names = std::exchange(m_unreadable, {});
    int removed = 0;
    for (const std::string &name : names) {
        try {
            co_await inner->remove(name);
            ++removed;
        } catch (const RelayError &e) {
            if (e.code() != RelayError::unknownItem)
                throw;
        }
    }
    co_return removed;
}

QCoro::Task<> SealedRelayDatabase::resealComputerRecords()
{
    const auto keep = shared_from_this();
    for (const std::string_view name : {kZoneName, std::string_view("workspace")}) {
        // Every save writes these records whole: their small fields tell the
        // key of the rest, and the snapshot is downloaded only when it must.
        const std::vector<std::string> smallFields{"zone", "workspaceID", "revision"};
        const auto head = co_await fetch(std::string(name), smallFields, 0);
        if (!head || !head->olderKey)
            continue;
        const std::vector<std::string> computerFields{"zone", "workspaceID", "revision", "payload"};
        auto record = co_await fetch(std::string(name), computerFields, std::numeric_limits<std::int64_t>::max() / 2);
        if (!record)
            continue;
        for (const auto &[key, value] : record->fields)
            record->changedKeys.insert(key);
        co_await save(std::move(*record));
    }
}

} // namespace pairwell
