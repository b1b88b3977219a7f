#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

namespace quillmere {

class Service;

// The computer's end of the phone companion link. The model creates it for
// the profile and starts it on each "ready"; the sync itself is built on top.
class PhoneCompanion : public QObject
{
    Q_OBJECT

public:
    // `isolated` profiles use the development cloud only when its gate is on.
    PhoneCompanion(QString profile, bool isolated, bool developmentCloudEnabled = false, QObject *parent = nullptr);

    bool usesDevelopmentCloud() const { return m_usesDevelopmentCloud; }
    // The identity file, and the older one that is still read.
    QString identityPath() const { return m_identityPath; }
    QString legacyIdentityPath() const { return m_legacyIdentityPath; }

    // Starts the background work against the service once; later calls (one
    // per "ready") do nothing more.
    void start(Service &service);
    bool isRunning() const { return m_running; }

signals:
    void started();

private:
    QString m_identityPath;
    QString m_legacyIdentityPath;
    bool m_usesDevelopmentCloud = false;
    bool m_running = false;
    QPointer<Service> m_service;
};

} // namespace quillmere
