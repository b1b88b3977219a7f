// The phone companion's pictures, made from the app's own objects (label
// relay): the companion over a relay set up through its own dialog's
// operations on PouchDB Server, its host pairing session, and phones that
// pair through the relay with the device session, as a phone would. With
// QUILLMERE_SCREENSHOTS naming a folder they are saved there; otherwise the
// test only checks that each screen lays out.

#include "app/PhoneServices.h"
#include "companion-host/PhoneCompanion.h"
#include "pairwell/companion/cloud/SealedRelayDatabase.h"
#include "pairwell/companion/pairing/CompanionDevicePairingSession.h"
#include "platform/dnssd/FakeServiceDiscovery.h"
#include "platform/relay/RelayLink.h"
#include "tests/companion-host/CompanionHostHarness.h"
#include "tests/support/AppStyle.h"
#include "tests/support/RelayTestServer.h"
#include "tests/support/Wait.h"
#include "ui/companion/CompanionHostInvitationView.h"
#include "ui/companion/CompanionHostPairingView.h"
#include "ui/companion/ModelPhoneSync.h"
#include "ui/companion/RelaySettingsSheet.h"
#include "ui/theme/Palette.h"

#include <QApplication>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QVBoxLayout>

namespace quillmere::test {
namespace {

using pairwell::CompanionCommandScope;
using S = CompanionCommandScope;
using theme::Palette;

const char *const kSwitches[] = {"QUILLMERE_PAIRED_CONTROL_PREVIEW", "QUILLMERE_PAIRED_QUESTIONS_PREVIEW",
                                 "QUILLMERE_PAIRED_PERMISSIONS_PREVIEW", "QUILLMERE_PAIRED_STOP_PREVIEW",
                                 "QUILLMERE_NEARBY_PREVIEW", "QUILLMERE_PAIRED_THREAD_PREVIEW",
                                 "QUILLMERE_AGENT_COUNCIL_PREVIEW", "QUILLMERE_PAIRED_COUNCIL_PREVIEW"};

// Every paired feature on for the test's length, as a development profile
// shows them.
class Switches
{
public:
    Switches()
    {
        for (const char *name : kSwitches)
            qputenv(name, "1");
    }
    ~Switches()
    {
        for (const char *name : kSwitches)
            qunsetenv(name);
    }
};

void shoot(QWidget &widget, const char *name, const Palette &palette = Palette{})
{
    theme::applyPalette(&widget, palette);
    widget.adjustSize();
    widget.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&widget)) << name;
    QCoreApplication::processEvents();
    widget.adjustSize();
    EXPECT_GT(widget.height(), 100) << name;
    const QString folder = qEnvironmentVariable("QUILLMERE_SCREENSHOTS");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        EXPECT_TRUE(widget.grab().save(QDir(folder).filePath(QString::fromUtf8(name) + QStringLiteral(".png"))));
    }
    widget.hide();
}

// A phone with a link of the relay, paired through it as the phone app does.
class Phone
{
public:
    Phone(const RelayTestServer &server, const QString &linkText, const PhoneCompanion &companion)
    {
        const relay::RelayLink link = relay::parseRelayLink(linkText.toStdString());
        m_cloud = std::make_shared<pairwell::CompanionCloud>(std::make_shared<pairwell::SealedRelayDatabase>(
            server.connect(link.database, link.user, link.password),
            pairwell::RelaySeal(link.account, {pairwell::RelayKey{link.generation, link.key}}),
            pairwell::SealedRelayDatabase::Role::phone, server.temporaryFolder()));
        await(m_cloud->prepare(await(m_cloud->accountKey())));
        const pairwell::Uuid workspace = companion.identity().workspaceID;
        const std::string account = *companion.identity().account;
        m_session = std::make_unique<pairwell::CompanionDevicePairingSession>(
            m_cloud,
            pairwell::CompanionCredentialVault(pairwell::CompanionCredentialVault::Role::device, workspace, account,
                                               std::make_shared<pairwell::InMemoryCredentialStore>()),
            workspace, account, pairwell::CompanionDevicePairingSession::Options{});
    }

    pairwell::CompanionDevicePairingSession &session() { return *m_session; }

private:
    std::shared_ptr<pairwell::CompanionCloud> m_cloud;
    std::unique_ptr<pairwell::CompanionDevicePairingSession> m_session;
};

class CompanionPictures : public ::testing::Test
{
protected:
    CompanionPictures()
    {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.filePath("user"));
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, settings.filePath("system"));
        service.set("native_phone_snapshot", data(ticket(workspace({task("t1")}))));
    }

    // The development relay's host on the application's services, its
    // secrets in memory, its relay files in the profile, and its listener
    // advertised in the test's own directory on loopback.
    std::unique_ptr<PhoneCompanion> makeCompanion()
    {
        desktop = std::make_unique<PhoneServices>(profile.path(), true,
                                                  std::make_shared<pairwell::InMemoryCredentialStore>(), QString());
        PhoneCompanion::Setup setup;
        // Rounds and the sheet's polling wait on this clock: the test drives them.
        setup.clock = clock;
        setup.computerName = [] { return QStringLiteral("Ada’s computer"); };
        setup = desktop->handedTo(std::move(setup));
        setup.nearbyAdvertiser = &directory;
        setup.nearbyAddress = QHostAddress(QHostAddress::LocalHost);
        return std::make_unique<PhoneCompanion>(profile.path(), true, true, std::move(setup));
    }

    // A new phone user of the relay, then a phone that pairs with it.
    std::unique_ptr<Phone> addPhone(companion::RelayOperations &relay, const PhoneCompanion &companion)
    {
        const QString link = await(relay.addPhone(QString::fromStdString(server.administrator().name),
                                                  QString::fromStdString(server.administrator().password)));
        return std::make_unique<Phone>(server, link, companion);
    }

    void pair(companion::HostPairing &host, Phone &phone, const std::string &name, std::set<CompanionCommandScope> scopes)
    {
        host.offer();
        await(phone.session().request(*host.code(), name));
        await(host.refresh());
        ASSERT_TRUE(host.candidateName());
        await(host.approve(std::move(scopes)));
        await(phone.session().refresh());
        EXPECT_TRUE(phone.session().grant());
    }

    Switches switches;
    std::shared_ptr<StillClock> clock = std::make_shared<StillClock>();
    RelayTestServer server;
    QTemporaryDir settings, profile;
    platform::FakeServiceDirectory directory;
    ScriptedService service;
    std::unique_ptr<PhoneServices> desktop;
};

TEST_F(CompanionPictures, AreTheAppsOwnSectionAndSheetsOverTheRelay)
{
    ASSERT_EQ(server.start(), "");
    useAppStyle();
    const auto companion = makeCompanion();
    companion->start(*service.service);
    ASSERT_TRUE(waitUntil([&] { return !companion->syncing(); }));
    companion::CompanionPhoneSync phoneSync(*companion);
    companion::RelayOperations *relay = phoneSync.relayOperations();
    ASSERT_NE(relay, nullptr);
    await(relay->setUp(QString::fromStdString(server.url()), QString::fromStdString(server.administrator().name),
                       QString::fromStdString(server.administrator().password), QString()));
    await(companion->sync(*service.service));
    ASSERT_TRUE(companion->error().isEmpty()) << companion->error().toStdString();
    companion::HostPairing *host = phoneSync.pairing();
    ASSERT_NE(host, nullptr);

    const auto ada = addPhone(*relay, *companion);
    pair(*host, *ada, "Ada’s phone", {S::message, S::answer, S::stop});
    const auto kitchen = addPhone(*relay, *companion);
    pair(*host, *kitchen, "Kitchen tablet", {S::message, S::readThread, S::council});
    ASSERT_EQ(host->devices().size(), 2u);
    await(companion->sync(*service.service));
    // The relay's phone users, each beside the paired device that writes as it.
    std::set<QString> listed;
    for (const companion::RelayPhone &phone :
         await(relay->listPhones(QString::fromStdString(server.administrator().name),
                                 QString::fromStdString(server.administrator().password)))) {
        EXPECT_TRUE(phone.createdAt) << phone.user.toStdString();
        listed.insert(phone.device);
    }
    EXPECT_EQ(listed, (std::set<QString>{QStringLiteral("Ada’s phone"), QStringLiteral("Kitchen tablet")}));

    QWidget page;
    page.setFixedWidth(640);
    page.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    auto *section = new companion::PhoneCompanionSettings(phoneSync, clock, &page);
    auto *layout = new QVBoxLayout(&page);
    layout->setContentsMargins(24, 17, 24, 17);
    layout->addWidget(section);
    EXPECT_FALSE(section->relayButton()->isHidden()) << "the section as the app shows it, with “Relay…”";
    shoot(page, "settings-phone-sync");

    const companion::PairingFeatures features = phoneSync.pairingFeatures();
    companion::CompanionHostPairingView devices(*host, features, clock);
    devices.setFixedWidth(592);
    devices.findChildren<QPushButton *>(QStringLiteral("revokePairedDevice")).back()->click();
    QCoreApplication::processEvents();
    shoot(devices, "paired-devices");

    host->offer();
    {
        companion::CompanionHostInvitationView sheet(*host, features, clock);
        sheet.showCodeButton()->click();
        EXPECT_TRUE(host->code()->starts_with("quillmere-pair-v2:")) << "the code the product makes";
        shoot(sheet, "pairing-invitation");
        const auto studio = addPhone(*relay, *companion);
        await(studio->session().request(*host->code(), "Studio tablet"));
        await(host->refresh()); // as the sheet's poll does each second
        ASSERT_TRUE(host->verificationCode());
        EXPECT_EQ(host->verificationCode(), studio->session().verificationCode());
        shoot(sheet, "pairing-review", Palette{.theme = pairwell::QuillmereTheme::graphite});
    }
}

} // namespace
} // namespace quillmere::test
