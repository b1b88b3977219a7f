#pragma once

#include <QObject>
#include <QString>

#include <chrono>

class QLocalServer;
class QLocalSocket;

namespace quillmere {

// One running app per profile and user. A later launch, a launcher click or
// a task link opened by another program first offers its request to the
// running instance over a local socket; only when nobody answers does it go
// on to take the profile lock itself.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    // What a later launch asks of the running instance.
    enum class Request { reopen, openLink, ping };

    static constexpr std::chrono::milliseconds kAnswerTimeout{2000};

    explicit SingleInstance(QString serverName, QObject *parent = nullptr);
    ~SingleInstance() override;

    // The socket's name for a profile: private to the user (in the runtime
    // folder when there is one) and the same for every spelling of the folder.
    static QString serverNameFor(const QString &profile);

    // Hands a request to the running instance; true once it has confirmed.
    // Blocks for at most kAnswerTimeout.
    bool handOver(Request request, const QString &link = {}) const;

    // Starts answering later launches. A socket left behind by an instance
    // that crashed is removed first (the caller has just found nobody
    // answering on it).
    bool listen();
    const QString &serverName() const { return m_serverName; }

signals:
    void reopenRequested();
    void linkRequested(const QString &link);

private:
    void accept();
    void serve(QLocalSocket *socket);

    QString m_serverName;
    QLocalServer *m_server = nullptr;
};

} // namespace quillmere
