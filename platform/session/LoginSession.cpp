#include "platform/session/LoginSession.h"

#include <QDBusConnection>

namespace quillmere::platform {

LogindSession::LogindSession(QObject *parent) : LoginSession(parent)
{
    // "auto" is logind's name for the caller's own session.
    QDBusConnection::systemBus().connect(QStringLiteral("org.freedesktop.login1"),
                                         QStringLiteral("/org/freedesktop/login1/session/auto"),
                                         QStringLiteral("org.freedesktop.DBus.Properties"),
                                         QStringLiteral("PropertiesChanged"), this,
                                         SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
}

void LogindSession::propertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &)
{
    if (interface != QLatin1String("org.freedesktop.login1.Session"))
        return;
    const auto active = changed.find(QStringLiteral("Active"));
    if (active != changed.end() && !active->toBool())
        emit resignedActive();
}

} // namespace quillmere::platform

#include "moc_LoginSession.cpp"
