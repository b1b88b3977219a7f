#include "model/MacTaskAssistant.h"

#include <QDir>

namespace quillmere {

MacTaskAssistant::MacTaskAssistant(QString profile, QObject *parent)
    : QObject(parent), m_historyPath(QDir(profile).filePath(QStringLiteral("on-device-chat-history.json")))
{
}

} // namespace quillmere
