#include "pairwell/companion/cloud/CompanionCloud.h"

#include "pairwell/companion/cloud/CompanionCloudPrivate.h"
#include "pairwell/crypto/Crypto.h"
#include "pairwell/text/HexDigit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace pairwell {

using namespace cloud_detail;

CompanionCloud::CompanionCloud(std::shared_ptr<RelayDatabase> database, QObject *parent)
    : QObject(parent), m_database(std::move(database)), m_now(&CompanionDate::now)
{
}

std::filesystem::path CompanionCloud::processPrivateFolder()
{
    // Made on first use, the user's alone (0700), and removed at exit.
    static const QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/quillmere-relay-XXXXXX"));
    return folder.path().toStdString();
}

void CompanionCloud::checkAccount(const QPointer<CompanionCloud> &self, std::int64_t generation) const
{
    // A relay destroyed while the operation waited holds no binding either.
    if (!self || m_generation != generation || !m_boundAccount || !m_observedAccount
        || *m_boundAccount != *m_observedAccount)
        fail(CompanionCloudError::Code::accountChanged);
}

void CompanionCloud::checkBound() const
{
    if (!m_boundAccount || !m_observedAccount || *m_boundAccount != *m_observedAccount)
        fail(CompanionCloudError::Code::accountChanged);
}

QCoro::Task<std::string> CompanionCloud::accountKey()
{
    QPointer<CompanionCloud> self(this);
    const auto database = m_database;
    if (!database->hasCapability())
        fail(CompanionCloudError::Code::missingCapability);
    const std::int64_t generation = m_generation;
    const RelayAccountStatus status = co_await database->accountStatus();
    if (!self || m_generation != generation)
        fail(CompanionCloudError::Code::accountChanged);
    switch (status) {
    case RelayAccountStatus::available:
        break;
    case RelayAccountStatus::restricted:
        invalidateAccount();
        fail(CompanionCloudError::Code::accountRestricted);
    case RelayAccountStatus::noAccount:
        invalidateAccount();
        fail(CompanionCloudError::Code::noAccount);
    case RelayAccountStatus::temporarilyUnavailable:
        fail(CompanionCloudError::Code::accountUnavailable);
    }
    const std::string recordName = co_await database->userRecordName();
    if (!self || m_generation != generation)
        fail(CompanionCloudError::Code::accountChanged);
    const std::string key = lowerHex(crypto::sha256(crypto::view(recordName)));
    if (m_observedAccount && *m_observedAccount != key)
        invalidateAccount();
    m_observedAccount = key;
    co_return key;
}

void CompanionCloud::bindAccount(const std::string &account)
{
    if (!m_observedAccount || *m_observedAccount != account)
        fail(CompanionCloudError::Code::accountChanged);
    m_boundAccount = account;
}

QCoro::Task<> CompanionCloud::prepare(std::string account)
{
    QPointer<CompanionCloud> self(this);
    const auto database = m_database;
    bindAccount(account);
    const std::int64_t generation = m_generation;
    if (m_preparedAccount == account)
        co_return;
    bool zoneExists = true;
    try {
        co_await database->lookUpZone();
    } catch (const RelayError &e) {
        if (!isMissing(e.code()))
            throw;
        zoneExists = false;
    }
    checkAccount(self, generation);
    if (!zoneExists) {
        co_await database->saveZone();
        checkAccount(self, generation);
    }
    m_preparedAccount = account;
    m_token.reset();
    m_pendingIDs.clear();
    m_listingPlaces.clear();
    m_readInspection.reset();
    m_writeInspection.reset();
}

void CompanionCloud::invalidateAccount()
{
    ++m_generation;
    m_observedAccount.reset();
    m_boundAccount.reset();
    m_preparedAccount.reset();
    m_token.reset();
    m_pendingIDs.clear();
    m_readInspection.reset();
    m_writeInspection.reset();
}

bool CompanionCloud::isTransientTransportError(const std::exception_ptr &error)
{
    return RelayError::isTransient(relayErrorCode(error));
}

bool CompanionCloud::isTransientTransportError(const std::exception &error)
{
    const auto *relay = dynamic_cast<const RelayError *>(&error);
    return relay && RelayError::isTransient(relay->code());
}

QCoro::Task<std::optional<RelayRecord>> CompanionCloud::fetch(std::string name, std::vector<std::string> keys,
                                                              std::int64_t generation, std::int64_t assetLimit)
{
    QPointer<CompanionCloud> self(this);
    const auto database = m_database;
    checkAccount(self, generation);
    std::optional<RelayRecord> record;
    try {
        record = co_await database->fetch(std::move(name), std::move(keys), assetLimit);
    } catch (const RelayError &e) {
        if (!isMissing(e.code()))
            throw;
    }
    checkAccount(self, generation);
    co_return record;
}

QCoro::Task<> CompanionCloud::save(RelayRecord record, std::int64_t generation)
{
    QPointer<CompanionCloud> self(this);
    const auto database = m_database;
    checkAccount(self, generation);
    co_await database->save(std::move(record));
    checkAccount(self, generation);
}

std::filesystem::path CompanionCloud::writeAsset(const std::string &bytes, std::int64_t limit) const
{
    if (static_cast<std::int64_t>(bytes.size()) > limit)
        throw CompanionSyncError(CompanionSyncError::Code::oversizedRecord);
    const std::filesystem::path path = temporaryFolder() / Uuid::generate().text();
    writePrivateFile(path, bytes);
    return path;
}

template <class T> T CompanionCloud::decodeAsset(const RelayRecord &record, std::int64_t limit)
{
    const auto *asset = record.get<RelayAsset>("payload");
    if (!asset)
        fail(CompanionCloudError::Code::invalidRecord);
    if (asset->size > limit)
        throw CompanionSyncError(CompanionSyncError::Code::oversizedRecord);
    if (!asset->file)
        fail(CompanionCloudError::Code::invalidRecord);
    QFile file(QString::fromStdString(asset->file->path().string()));
    if (!file.open(QIODevice::ReadOnly))
        throw std::filesystem::filesystem_error("cannot read the relay asset", asset->file->path(),
                                                std::make_error_code(std::errc::io_error));
    if (file.size() > limit)
        throw CompanionSyncError(CompanionSyncError::Code::oversizedRecord);
    const QByteArray bytes = file.readAll();
    return json::decodeAs<T>(json::parse(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
}

template PhoneSnapshot CompanionCloud::decodeAsset<PhoneSnapshot>(const RelayRecord &, std::int64_t);
template PhoneRequest CompanionCloud::decodeAsset<PhoneRequest>(const RelayRecord &, std::int64_t);
template PhoneReceipt CompanionCloud::decodeAsset<PhoneReceipt>(const RelayRecord &, std::int64_t);

QCoro::Task<> CompanionCloud::putFile(TaskFile file, json::Bytes data, Uuid workspaceID)
{
    QPointer<CompanionCloud> self(this);
    file.verify(data);
    std::string name = file.recordName(workspaceID);
    const std::int64_t generation = m_generation;
    const std::vector<std::string> ownerField{"workspaceID"};
    const auto existing = co_await fetch(name, ownerField, generation);
    if (existing)
        co_return;
    const AssetFile asset(writeAsset(std::string(data.begin(), data.end()), TaskFilePayload::maxBytes));
    data = {};
    RelayRecord record = RelayRecord::make(std::string(kSyncType), std::move(name));
    record.set("workspaceID", workspaceID.text());
    record.set("payload", RelayAsset::borrowing(asset.path()));
    co_await save(std::move(record), generation);
}

QCoro::Task<json::Bytes> CompanionCloud::getFile(TaskFile file, Uuid workspaceID)
{
    QPointer<CompanionCloud> self(this);
    std::string name = file.recordName(workspaceID);
    const std::int64_t generation = m_generation;
    const std::vector<std::string> fileFields{"workspaceID", "payload"};
    const auto record = co_await fetch(std::move(name), fileFields, generation, TaskFilePayload::maxBytes);
    const std::string *owner = record ? record->get<std::string>("workspaceID") : nullptr;
    const RelayAsset *asset = record ? record->get<RelayAsset>("payload") : nullptr;
    if (!owner || *owner != workspaceID.text() || !asset)
        throw TaskFileError(TaskFileError::Code::unavailable);
    // An asset over the limit is never downloaded whole; its size says so.
    if (asset->size > TaskFilePayload::maxBytes)
        throw TaskFileError(TaskFileError::Code::tooLarge);
    if (!asset->file)
        throw TaskFileError(TaskFileError::Code::unavailable);
    json::Bytes bytes = TaskFilePayload::readBytes(asset->file->path());
    file.verify(bytes);
    co_return bytes;
}

} // namespace pairwell

#include "moc_CompanionCloud.cpp"
