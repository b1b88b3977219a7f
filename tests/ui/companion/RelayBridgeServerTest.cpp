// The relay dialog over the companion's own relay account, against PouchDB
// Server on loopback (label relay): what the user sets up in Settings is what
// the sync round then uses.

#include "app/PhoneServices.h"
#include "companion-host/PhoneCompanion.h"
#include "pairwell/companion/cloud/RelayError.h"
#include "pairwell/companion/cloud/SealedRelayDatabase.h"
#include "platform/relay/RelayAccount.h"
#include "platform/relay/RelayAccountWatcher.h"
#include "platform/relay/RelayLink.h"
#include "platform/relay/RelaySetup.h"
#include "tests/companion-host/CompanionHostHarness.h"
#include "tests/platform/relay/PouchServer.h"
#include "tests/support/AppStyle.h"
#include "tests/support/Wait.h"
#include "ui/companion/AccountRelayOperations.h"
#include "ui/companion/RelaySettingsSheet.h"
#include "ui/theme/Palette.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTcpServer>
#include <QTest>

namespace quillmere::test {
namespace {

using companion::AccountRelayOperations;
using companion::RelaySettingsSheet;

// Clicks `button` and waits for the operation to end: the note or the error
// line says it did.
void act(RelaySettingsSheet &dialog, QPushButton *button, int milliseconds = 30000)
{
    ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
    button->click();
    ASSERT_TRUE(waitUntil(
        [&] { return dialog.rotateButton()->isEnabled() || !dialog.errorLine()->isHidden(); }, milliseconds))
        << button->text().toStdString();
    EXPECT_TRUE(dialog.errorLine()->isHidden()) << dialog.errorLine()->text().toStdString();
}

// A port of 127.0.0.1 where nothing listens.
int closedPort()
{
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress(QHostAddress::LocalHost), 0));
    return probe.serverPort();
}

void administrator(RelaySettingsSheet &dialog, const relay::RelayAdministrator &admin)
{
    dialog.administratorField()->setText(QString::fromStdString(admin.name));
    dialog.passwordField()->setText(QString::fromStdString(admin.password));
}

TEST(RelayBridge, TheDialogSetsUpTheAccountTheCompanionSyncsWith)
{
    PouchServer &server = PouchServer::instance();
    QTemporaryDir settings, profile;
    // The user's and the system's settings, as QSettings finds them.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.filePath("user"));
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, settings.filePath("system"));

    ScriptedService service;
    const Workspace w = workspace({task("t1")});
    service.set("native_phone_snapshot", data(ticket(w)));
    auto keyring = std::make_shared<pairwell::InMemoryCredentialStore>();
    PhoneServices desktop(profile.path(), false, keyring);
    PhoneCompanion::Setup setup;
    setup.clock = std::make_shared<StillClock>();
    setup.computerName = [] { return QStringLiteral("Test computer"); };
    PhoneCompanion companion(profile.path(), false, false, desktop.handedTo(std::move(setup)));
    companion.start(*service.service);
    ASSERT_NE(companion.relayAccount(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return !companion.syncing(); }));
    EXPECT_FALSE(companion.error().isEmpty()) << "no relay account yet";

    AccountRelayOperations relay(companion, server.temporaryFolder());
    RelaySettingsSheet dialog(relay);
    EXPECT_EQ(dialog.statusLine()->text(), "The relay is not set up.");

    // A server that is not there says so.
    dialog.serverField()->setText(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
    administrator(dialog, server.administrator());
    dialog.setUpButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !dialog.errorLine()->isHidden(); }));
    EXPECT_EQ(dialog.errorLine()->text(), "The relay server couldn’t be reached.");
    EXPECT_EQ(dialog.statusLine()->text(), "The relay is not set up.");
    dialog.serverField()->setText(QString::fromStdString(server.url()));

    // The system's policy refuses the setup itself.
    const QString policy = relay::RelayAccountStore::systemPolicyFile();
    {
        QSettings restrict(policy, QSettings::IniFormat);
        restrict.setValue("Relay/disabled", true);
    }
    administrator(dialog, server.administrator());
    dialog.setUpButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !dialog.errorLine()->isHidden(); }));
    EXPECT_EQ(dialog.errorLine()->text(), "This computer restricts access to the relay.");
    EXPECT_FALSE(companion.relayAccount()->settings());
    ASSERT_TRUE(QFile::remove(policy));

    administrator(dialog, server.administrator());
    act(dialog, dialog.setUpButton());
    const auto account = companion.relayAccount()->settings();
    ASSERT_TRUE(account);
    EXPECT_EQ(dialog.statusLine()->text(),
              QStringLiteral("Server: %1\nAccount: %2\nKey generation: 1\nUnreadable records: 0")
                  .arg(QString::fromStdString(server.url()), QString::fromStdString(account->account.text())));

    // The administrator's password went to the setup and nowhere else.
    EXPECT_TRUE(dialog.passwordField()->text().isEmpty());
    const std::string &password = server.administrator().password;
    QFile ini(companion.relayAccount()->settingsFile());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_FALSE(ini.readAll().contains(QByteArray::fromStdString(password)));
    for (const auto &[key, secret] : keyring->items())
        EXPECT_EQ(secret.find(password), std::string::npos);

    await(companion.sync(*service.service));
    EXPECT_TRUE(companion.error().isEmpty()) << companion.error().toStdString();
    EXPECT_TRUE(companion.lastSync().isValid());
    const auto bound = companion.identity().account;
    EXPECT_TRUE(bound) << "the workspace is bound to that account";

    // A phone with the link the dialog shows reads the companion's snapshot.
    administrator(dialog, server.administrator());
    act(dialog, dialog.addPhoneButton());
    dialog.showLinkButton()->click();
    const relay::RelayLink link = relay::parseRelayLink(dialog.linkText()->text().toStdString());
    const auto phoneRelay = std::make_shared<pairwell::SealedRelayDatabase>(
        server.connect(link.database, link.user, link.password),
        pairwell::RelaySeal(link.account, {pairwell::RelayKey{link.generation, link.key}}),
        pairwell::SealedRelayDatabase::Role::phone, server.temporaryFolder());
    pairwell::CompanionCloud phone(phoneRelay);
    await(phone.prepare(await(phone.accountKey())));
    const auto read = await(phone.snapshot(std::nullopt));
    ASSERT_TRUE(std::holds_alternative<pairwell::CompanionSnapshotUpdate::Updated>(read.value));
    EXPECT_EQ(std::get<pairwell::CompanionSnapshotUpdate::Updated>(read.value).snapshot.workspaceID,
              companion.identity().workspaceID);

    // The phone is removed by choice from the relay's list.
    administrator(dialog, server.administrator());
    act(dialog, dialog.listPhonesButton());
    ASSERT_EQ(dialog.phoneList()->count(), 1);
    EXPECT_TRUE(dialog.phoneList()->item(0)->text().startsWith(QString::fromStdString(link.user) + " — added "));
    dialog.phoneList()->setCurrentRow(0);
    administrator(dialog, server.administrator());
    act(dialog, dialog.removePhoneButton());
    EXPECT_EQ(relayCode(phone.accountKey()), pairwell::RelayError::notAuthenticated);
    EXPECT_EQ(dialog.phoneList()->count(), 0);
    EXPECT_TRUE(dialog.phoneList()->isHidden());

    // A rotation ends the account session; the next round syncs under the new key.
    act(dialog, dialog.rotateButton());
    EXPECT_TRUE(dialog.statusLine()->text().contains("Key generation: 2"));
    await(companion.sync(*service.service));
    EXPECT_TRUE(companion.error().isEmpty()) << companion.error().toStdString();
    EXPECT_EQ(companion.identity().account, bound) << "rotating the key keeps the account";

    act(dialog, dialog.repairButton());
    administrator(dialog, server.administrator());
    act(dialog, dialog.checkButton(), 120000);
    const QStringList lines = dialog.checkResults()->toPlainText().split('\n');
    EXPECT_EQ(lines.size(), 11);
    for (const QString &line : lines)
        EXPECT_TRUE(line.startsWith("Passed: ")) << line.toStdString();

    const QString folder = qEnvironmentVariable("QUILLMERE_SCREENSHOTS");
    if (!folder.isEmpty()) {
        useAppStyle();
        theme::applyPalette(&dialog, theme::Palette{.theme = pairwell::QuillmereTheme::graphite});
        dialog.resize(560, dialog.sizeHint().height());
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        QCoreApplication::processEvents();
        EXPECT_TRUE(dialog.grab().save(QDir(folder).filePath(QStringLiteral("relay-settings.png"))));
        theme::applyPalette(&dialog, theme::Palette{});
        QCoreApplication::processEvents();
        EXPECT_TRUE(dialog.grab().save(QDir(folder).filePath(QStringLiteral("relay-settings-light.png"))));
    }
}

TEST(RelayBridge, TheRelayMovesWithItsAccountAndTheWorkspaceTakesAnotherOnlyWhenAsked)
{
    // Two servers of this test's own: the relay's database has the same name on both.
    RelayTestServer server, elsewhere;
    ASSERT_EQ(server.start(), "");
    ASSERT_EQ(elsewhere.start(), "");
    QTemporaryDir settings, profile;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.filePath("user"));
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, settings.filePath("system"));
    ScriptedService service;
    service.set("native_phone_snapshot", data(ticket(workspace({task("t1")}))));
    PhoneServices desktop(profile.path(), false, std::make_shared<pairwell::InMemoryCredentialStore>());
    PhoneCompanion::Setup setup;
    setup.clock = std::make_shared<StillClock>();
    setup.computerName = [] { return QStringLiteral("Test computer"); };
    PhoneCompanion companion(profile.path(), false, false, desktop.handedTo(std::move(setup)));
    companion.start(*service.service);
    ASSERT_TRUE(waitUntil([&] { return !companion.syncing(); }));
    AccountRelayOperations relay(companion, server.temporaryFolder());
    RelaySettingsSheet dialog(relay);
    dialog.serverField()->setText(QString::fromStdString(server.url()));
    administrator(dialog, server.administrator());
    act(dialog, dialog.setUpButton());
    await(companion.sync(*service.service));
    const auto bound = companion.identity().account;
    ASSERT_TRUE(bound) << companion.error().toStdString();

    // A saved pin that does not read stops the sync and is said on the
    // sheet, until a move gives the relay a pin again.
    QSettings(companion.relayAccount()->settingsFile(), QSettings::IniFormat)
        .setValue("Relay/certificatePin", "AB:CD:EF");
    const QString unreadablePin = QStringLiteral("The saved certificate pin can’t be read.");
    await(companion.sync(*service.service));
    EXPECT_EQ(companion.error(), unreadablePin);
    EXPECT_EQ(RelaySettingsSheet(relay).errorLine()->text(), unreadablePin);

    // Moved: the same account on the other server, where a new phone reads the workspace.
    dialog.serverField()->setText(QString::fromStdString(elsewhere.url()));
    administrator(dialog, elsewhere.administrator());
    act(dialog, dialog.moveButton());
    EXPECT_TRUE(dialog.statusLine()->text().startsWith(QStringLiteral("Server: %1\n").arg(elsewhere.url().c_str())));
    await(companion.sync(*service.service));
    EXPECT_TRUE(companion.error().isEmpty()) << companion.error().toStdString();
    EXPECT_EQ(companion.identity().account, bound);
    administrator(dialog, elsewhere.administrator());
    act(dialog, dialog.addPhoneButton());
    dialog.showLinkButton()->click();
    const relay::RelayLink link = relay::parseRelayLink(dialog.linkText()->text().toStdString());
    EXPECT_EQ(link.server, elsewhere.url());
    pairwell::CompanionCloud phone(std::make_shared<pairwell::SealedRelayDatabase>(
        elsewhere.connect(link.database, link.user, link.password),
        pairwell::RelaySeal(link.account, {pairwell::RelayKey{link.generation, link.key}}),
        pairwell::SealedRelayDatabase::Role::phone, server.temporaryFolder()));
    await(phone.prepare(await(phone.accountKey())));
    EXPECT_TRUE(std::holds_alternative<pairwell::CompanionSnapshotUpdate::Updated>(
        await(phone.snapshot(std::nullopt)).value));

    // Another account, set up outside the dialog: the workspace keeps to its
    // own until the user binds it to this one.
    relay::RelaySetup other(*companion.relayAccount(), server.temporaryFolder());
    const std::string database = "relay-other-" + QByteArray::number(QDateTime::currentMSecsSinceEpoch()).toStdString();
    await(other.setUp(server.url(), database, server.administrator()));
    companion.relayAccountWatcher()->recheck();
    await(companion.sync(*service.service));
    EXPECT_EQ(companion.error(), "Quillmere will sync when the original relay account is available.");
    RelaySettingsSheet reopened(relay);
    ASSERT_FALSE(reopened.bindButton()->isHidden());
    act(reopened, reopened.bindButton());
    ASSERT_TRUE(waitUntil([&] { return !companion.syncing() && companion.lastSync().isValid(); }));
    EXPECT_TRUE(companion.error().isEmpty()) << companion.error().toStdString();
    EXPECT_TRUE(companion.identity().account);
    EXPECT_NE(companion.identity().account, bound);
    EXPECT_TRUE(reopened.bindButton()->isHidden());
}

} // namespace
} // namespace quillmere::test
