#include "model/PhoneCompanion.h"

#include "service/Service.h"

#include <QDir>

namespace quillmere {

PhoneCompanion::PhoneCompanion(QString profile, bool isolated, bool developmentCloudEnabled, QObject *parent)
    : QObject(parent), m_identityPath(QDir(profile).filePath(QStringLiteral("phone-cloud.json"))),
      m_legacyIdentityPath(QDir(profile).filePath(QStringLiteral("phone-companion.json"))),
      m_usesDevelopmentCloud(isolated && developmentCloudEnabled)
{
}

void PhoneCompanion::start(Service &service)
{
    if (m_running)
        return;
    m_running = true;
    m_service = &service;
    emit started();
}

} // namespace quillmere
