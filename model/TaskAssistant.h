#pragma once

#include <QObject>
#include <QString>

namespace quillmere {

// The on-device task assistant of the assistant page. The model creates it
// for the profile; its chat history lives in "on-device-chat-history.json".
class TaskAssistant : public QObject
{
    Q_OBJECT

public:
    explicit TaskAssistant(QString profile, QObject *parent = nullptr);

    QString historyPath() const { return m_historyPath; }

private:
    QString m_historyPath;
};

} // namespace quillmere
