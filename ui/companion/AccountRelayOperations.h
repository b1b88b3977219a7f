#pragma once

#include "ui/companion/RelaySettingsSheet.h"

#include <QPointer>

#include <filesystem>

namespace quillmere {
class PhoneCompanion;
} // namespace quillmere

namespace quillmere::companion {

// The relay dialog's operations on the relay account the phone companion
// syncs with: its store, its secrets in the keyring and its watcher, so that
// a setup or a rotation starts a new account session at once.
class AccountRelayOperations final : public RelayOperations
{
public:
    // `phone` must sync over the configured account (relayAccount()).
    // The relay's plaintext passes through `temporaryFolder`, by default the
    // companion's private folder.
    explicit AccountRelayOperations(PhoneCompanion &phone, std::filesystem::path temporaryFolder = {});

    std::optional<RelayStatus> status() const override;
    QCoro::Task<> setUp(QString server, QString administrator, QString password, QString pin) override;
    QCoro::Task<> moveRelay(QString server, QString administrator, QString password, QString pin) override;
    QCoro::Task<> bindWorkspace() override;
    QCoro::Task<QString> addPhone(QString administrator, QString password) override;
    QCoro::Task<std::vector<RelayPhone>> listPhones(QString administrator, QString password) override;
    QCoro::Task<> removePhone(QString administrator, QString password, QString phoneUser) override;
    QCoro::Task<> rotateKey() override;
    QCoro::Task<int> repair() override;
    QCoro::Task<std::vector<RelayCheckResult>> check(QString administrator, QString password) override;

private:
    std::filesystem::path folder() const;

    // The coroutines keep what they need in their own frames and reach the
    // companion through a QPointer: the dialog and this object may go first.
    QPointer<PhoneCompanion> m_phone;
    std::filesystem::path m_temporaryFolder;
};

} // namespace quillmere::companion
