#include "tests/ui/companion/CompanionFakes.h"
#include "ui/companion/CompanionHostPairingView.h"
#include "ui/companion/CompanionParts.h"
#include "ui/companion/PhoneCompanionSettings.h"
#include "ui/theme/GlassToggle.h"
#include "ui/theme/RoleLabel.h"

#include <QPushButton>

#include <gtest/gtest.h>

namespace quillmere::companion {
namespace {

using namespace test;

class PhoneSyncSection : public ::testing::Test
{
protected:
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    FakePairing session{*clock};
    FakePhone phone;
};

TEST_F(PhoneSyncSection, CheckNowWaitsForTheServiceARoundAndARelayOfThisProfile)
{
    struct Case
    {
        bool syncing, ready, defaults, development, enabled;
        const char *title;
    };
    const Case cases[] = {
        {false, true, true, false, true, "Check Now"},
        {true, true, true, false, false, "Checking the relay…"},
        {false, false, true, false, false, "Check Now"},
        {false, true, false, false, false, "Check Now"},
        {false, true, false, true, true, "Check Now"},
    };
    for (const Case &c : cases) {
        FakePhone p;
        p.running = c.syncing;
        p.ready = c.ready;
        p.defaults = c.defaults;
        p.development = c.development;
        PhoneCompanionSettings section(p, clock);
        EXPECT_EQ(section.checkNowButton()->isEnabled(), c.enabled) << c.title << c.ready << c.defaults;
        EXPECT_EQ(section.checkNowButton()->text(), QString::fromUtf8(c.title));
        if (c.enabled) {
            section.checkNowButton()->click();
            EXPECT_EQ(p.syncs, 1);
        }
    }
}

TEST_F(PhoneSyncSection, NearbySwitchOnStartsOneRoundOffNone)
{
    phone.session = &session;
    PhoneCompanionSettings section(phone, clock);
    ASSERT_FALSE(section.nearbyToggle()->isHidden());
    EXPECT_TRUE(section.nearbyToggle()->isChecked()); // absent counts as on
    section.nearbyToggle()->click();
    EXPECT_EQ(phone.nearbyWrites, std::vector<bool>{false});
    EXPECT_EQ(phone.syncs, 0);
    EXPECT_FALSE(section.nearbyToggle()->isChecked());
    section.nearbyToggle()->click();
    EXPECT_EQ(phone.nearbyWrites, (std::vector<bool>{false, true}));
    EXPECT_EQ(phone.syncs, 1);

    // Without the preview the switch goes; the paired devices stay.
    phone.nearbyOffered = false;
    emit phone.changed();
    EXPECT_TRUE(section.nearbyToggle()->isHidden());
    EXPECT_NE(section.pairedDevices(), nullptr);
}

TEST_F(PhoneSyncSection, ShowsTheRoundsOutcomeAndWhyThereIsNoPairing)
{
    PhoneCompanionSettings section(phone, clock);
    section.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    emit phone.changed();
    EXPECT_TRUE(section.errorLine()->isHidden());
    EXPECT_TRUE(section.lastSyncLine()->isHidden());
    EXPECT_TRUE(section.nearbyToggle()->isHidden());
    EXPECT_EQ(section.pairedDevices(), nullptr);
    EXPECT_TRUE(section.pairingErrorLine()->isHidden());

    // A sync on an earlier day still shows the time alone.
    phone.last = QDateTime(QDate(2026, 3, 2), QTime(14, 5), Qt::LocalTime);
    phone.failure = QStringLiteral("The relay cannot be reached.");
    phone.noPairing = QStringLiteral("Pairing needs the relay account.");
    emit phone.changed();
    EXPECT_EQ(section.lastSyncLine()->label()->text(), QStringLiteral("Last synced 2:05 PM"));
    EXPECT_EQ(section.errorLine()->text(), QStringLiteral("The relay cannot be reached."));
    EXPECT_EQ(section.pairingErrorLine()->text(), QStringLiteral("Pairing needs the relay account."));
    EXPECT_FALSE(section.pairingErrorLine()->isHidden());

    phone.session = &session;
    emit phone.changed();
    EXPECT_NE(section.pairedDevices(), nullptr);
    EXPECT_TRUE(section.pairingErrorLine()->isHidden());
}

// A round the user asked for that fails (with no relay set up it fails at
// once, with the sentence already shown) answers the press in the danger
// colour; a round that succeeds puts the line back to a note.
TEST_F(PhoneSyncSection, CheckNowAnswersAFailedRoundVisiblyEvenWithTheSameSentence)
{
    phone.failure = QStringLiteral("Set up a relay to sync with your phone.");
    PhoneCompanionSettings section(phone, clock);
    ASSERT_FALSE(section.errorLine()->isHidden());
    EXPECT_EQ(section.errorLine()->role(), theme::RoleLabel::Role::muted) << "a round of its own: a note";
    section.checkNowButton()->click();
    EXPECT_EQ(phone.syncs, 1);
    EXPECT_FALSE(section.errorLine()->isHidden());
    EXPECT_EQ(section.errorLine()->text(), QStringLiteral("Set up a relay to sync with your phone."));
    EXPECT_EQ(section.errorLine()->role(), theme::RoleLabel::Role::danger);

    phone.running = true;
    emit phone.changed();
    EXPECT_EQ(section.errorLine()->role(), theme::RoleLabel::Role::muted) << "no answer while the round runs";
    phone.running = false;
    phone.failure.reset();
    emit phone.changed();
    phone.failure = QStringLiteral("The relay is unavailable. Quillmere will retry automatically.");
    emit phone.changed();
    EXPECT_EQ(section.errorLine()->role(), theme::RoleLabel::Role::muted) << "a later round's own failure";
}

} // namespace
} // namespace quillmere::companion
