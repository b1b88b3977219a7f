#include "model/TaskAssistant.h"

#include <QDir>

namespace quillmere {

TaskAssistant::TaskAssistant(QString profile, QObject *parent)
    : QObject(parent), m_historyPath(QDir(profile).filePath(QStringLiteral("on-device-chat-history.json")))
{
}

} // namespace quillmere
