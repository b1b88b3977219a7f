#include "ui/theme/SystemAppearance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace quillmere::theme {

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

DBusSettingsPortal::DBusSettingsPortal(QObject *parent) : SettingsPortal(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected())
        bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                    SLOT(busSettingChanged(QString, QString, QDBusVariant)));
}

void DBusSettingsPortal::read(const QString &group, const QString &key)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    call << group << key;
    // Asynchronous: a missing portal must not hold up start-up.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, group, key] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *watcher;
        if (reply.isValid())
            emit answered(group, key, reply.value().variant());
    });
}

void DBusSettingsPortal::busSettingChanged(const QString &group, const QString &key, const QDBusVariant &value)
{
    emit settingChanged(group, key, value.variant());
}

void FakeSettingsPortal::read(const QString &group, const QString &key)
{
    const auto it = values.find({group, key});
    if (it == values.end())
        return;
    // As the bus answers: later, not inside the call.
    QMetaObject::invokeMethod(
        this, [this, group, key, value = it->second] { emit answered(group, key, value); }, Qt::QueuedConnection);
}

void FakeSettingsPortal::change(const QString &group, const QString &key, const QVariant &value)
{
    values[{group, key}] = value;
    emit settingChanged(group, key, value);
}

PortalAppearance::PortalAppearance(std::unique_ptr<SettingsPortal> portal, QObject *parent)
    : SystemAppearance(parent), m_portal(std::move(portal))
{
    connect(m_portal.get(), &SettingsPortal::answered, this, &PortalAppearance::apply);
    connect(m_portal.get(), &SettingsPortal::settingChanged, this, &PortalAppearance::apply);
    m_portal->read(kAppearance, kColorScheme);
    m_portal->read(kGnomeInterface, kAnimations);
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

} // namespace quillmere::theme

#include "moc_SystemAppearance.cpp"
