#include "ui/theme/SystemAppearance.h"

#include <QDBusVariant>

#include <gtest/gtest.h>

using pairwell::ColorScheme;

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

TEST(PortalAppearance, WithoutAPortalTheSystemIsLight)
{
    // The tests run without the desktop portal (often without a session bus).
    PortalAppearance appearance;
    EXPECT_EQ(appearance.colorScheme(), ColorScheme::light);
    EXPECT_FALSE(appearance.reduceMotion());
}
