#include "ui/theme/SystemAppearance.h"

#include <QCoreApplication>
#include <QDBusVariant>
#include <QSignalSpy>

#include <gtest/gtest.h>

using quillmere::theme::FakeSettingsPortal;
using quillmere::theme::PortalAppearance;
using quillmere::theme::SystemAppearance;

using pairwell::ColorScheme;

namespace {

// The portal answers later, as the bus does.
void drain()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace

TEST(PortalAppearance, ReadsThePortalsColorScheme)
{
    const auto wrapped = [](const QVariant &v) { return QVariant::fromValue(QDBusVariant(v)); };
    const struct
    {
        QVariant value;
        ColorScheme expected;
    } cases[] = {
        {QVariant(1u), ColorScheme::dark},
        {wrapped(QVariant(1u)), ColorScheme::dark},
        {wrapped(wrapped(QVariant(1u))), ColorScheme::dark},
        {QVariant(2u), ColorScheme::light},
        {QVariant(0u), ColorScheme::light},
        {QVariant(QStringLiteral("1")), ColorScheme::light},
        {QVariant(), ColorScheme::light},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PortalAppearance::colorSchemeFromPortal(c.value), c.expected) << c.value.toString().toStdString();

    EXPECT_TRUE(PortalAppearance::reduceMotionFromPortal(wrapped(QVariant(false))));
    EXPECT_FALSE(PortalAppearance::reduceMotionFromPortal(QVariant(true)));
    EXPECT_FALSE(PortalAppearance::reduceMotionFromPortal(QVariant(0)));
}

TEST(PortalAppearance, FollowsThePortalAndIsLightWithoutOne)
{
    const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
    const QString scheme = QStringLiteral("color-scheme");
    const QString gnome = QStringLiteral("org.gnome.desktop.interface");
    const QString animations = QStringLiteral("enable-animations");

    // No portal, or one that answers nothing: light, with motion.
    PortalAppearance silent(std::make_unique<FakeSettingsPortal>());
    drain();
    EXPECT_EQ(silent.colorScheme(), ColorScheme::light);
    EXPECT_FALSE(silent.reduceMotion());

    auto portal = std::make_unique<FakeSettingsPortal>();
    portal->values[{appearanceGroup, scheme}] = QVariant::fromValue(QDBusVariant(QVariant(1u)));
    portal->values[{gnome, animations}] = QVariant(false);
    FakeSettingsPortal *fake = portal.get();
    PortalAppearance appearance(std::move(portal));
    QSignalSpy changed(&appearance, &SystemAppearance::changed);
    EXPECT_EQ(appearance.colorScheme(), ColorScheme::light) << "light until the portal answers";
    drain();
    EXPECT_EQ(appearance.colorScheme(), ColorScheme::dark);
    EXPECT_TRUE(appearance.reduceMotion());
    EXPECT_EQ(changed.count(), 2);

    // The portal's news of a change; the same value again changes nothing.
    fake->change(appearanceGroup, scheme, QVariant(2u));
    fake->change(appearanceGroup, scheme, QVariant(2u));
    fake->change(QStringLiteral("org.example.other"), scheme, QVariant(1u));
    EXPECT_EQ(appearance.colorScheme(), ColorScheme::light);
    EXPECT_EQ(changed.count(), 3);
}
