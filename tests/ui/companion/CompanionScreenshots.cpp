#include "tests/support/AppStyle.h"
#include "tests/ui/companion/CompanionFakes.h"
#include "ui/companion/CompanionHostInvitationView.h"
#include "ui/companion/CompanionHostPairingView.h"
#include "ui/companion/PhoneCompanionSettings.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace quillmere::companion {
namespace {

using namespace test;
using S = CompanionCommandScope;
using theme::Palette;

// Lays the screens out offscreen over the hand-driven fakes and checks that
// each comes to a sensible size. The pictures in docs/screenshots/ come from
// the app's own objects over the relay instead (CompanionPicturesServerTest).
void shoot(QWidget &widget, const char *name, const Palette &palette = Palette{})
{
    theme::applyPalette(&widget, palette);
    widget.adjustSize();
    widget.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&widget)) << name;
    QCoreApplication::processEvents();
    widget.adjustSize();
    EXPECT_GT(widget.height(), 100) << name;
    widget.hide();
}

TEST(CompanionScreens, EveryScreenLaysOut)
{
    quillmere::test::useAppStyle();
    auto clock = std::make_shared<ManualClock>();
    FakePairing session(*clock);
    session.list = {device("Ada's phone", {S::message, S::answer, S::stop}),
                    device("Kitchen tablet", {S::message, S::readThread, S::council})};
    FakePhone phone;
    phone.session = &session;
    phone.last = QDateTime::currentDateTime();
    phone.features = {true, true, true, true, true};

    QWidget page;
    page.setFixedWidth(640);
    page.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    auto *section = new PhoneCompanionSettings(phone, clock, &page);
    section->setGeometry(24, 17, 592, 0);
    auto *layout = new QVBoxLayout(&page);
    layout->setContentsMargins(24, 17, 24, 17);
    layout->addWidget(section);
    shoot(page, "settings-phone-sync");

    CompanionHostPairingView devices(session, phone.features, clock);
    devices.setFixedWidth(592);
    devices.findChildren<QPushButton *>(QStringLiteral("revokePairedDevice")).back()->click();
    QCoreApplication::processEvents();
    shoot(devices, "paired-devices");

    session.offer();
    {
        CompanionHostInvitationView sheet(session, phone.features, clock);
        sheet.showCodeButton()->click();
        shoot(sheet, "pairing-invitation");
        session.answer("Ada's phone", "482913");
        shoot(sheet, "pairing-review", Palette{.theme = pairwell::QuillmereTheme::graphite});
    }
}

} // namespace
} // namespace quillmere::companion
