#include "ui/theme/SystemAppearance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");
const QString kGnomeInterface = QStringLiteral("org.gnome.desktop.interface");
const QString kAnimations = QStringLiteral("enable-animations");

QVariant unwrapped(QVariant value)
{
    for (int depth = 0; depth < 3 && value.canConvert<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

PortalAppearance::PortalAppearance(QObject *parent) : SystemAppearance(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
    read(kAppearance, kColorScheme);
    read(kGnomeInterface, kAnimations);
}

pairwell::ColorScheme PortalAppearance::colorSchemeFromPortal(const QVariant &value)
{
    const QVariant inner = unwrapped(value);
    bool ok = false;
    const uint scheme = inner.toUInt(&ok);
    return ok && inner.typeId() != QMetaType::QString && scheme == 1 ? pairwell::ColorScheme::dark
                                                                     : pairwell::ColorScheme::light;
}

bool PortalAppearance::reduceMotionFromPortal(const QVariant &value)
{
    const QVariant inner = unwrapped(value);
    return inner.typeId() == QMetaType::Bool && !inner.toBool();
}

void PortalAppearance::read(const QString &group, const QString &key)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    call << group << key;
    // Asynchronous: a missing portal must not hold up start-up; until the
    // answer comes the system reads as light.
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, group, key] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *watcher;
        if (reply.isValid())
            apply(group, key, reply.value().variant());
    });
}

void PortalAppearance::settingChanged(const QString &group, const QString &key, const QDBusVariant &value)
{
    apply(group, key, value.variant());
}

void PortalAppearance::apply(const QString &group, const QString &key, const QVariant &value)
{
    if (group == kAppearance && key == kColorScheme) {
        const auto scheme = colorSchemeFromPortal(value);
        if (scheme == m_scheme)
            return;
        m_scheme = scheme;
        emit changed();
    } else if (group == kGnomeInterface && key == kAnimations) {
        const bool reduce = reduceMotionFromPortal(value);
        if (reduce == m_reduceMotion)
            return;
        m_reduceMotion = reduce;
        emit changed();
    }
}
