#pragma once

#include <QObject>

namespace quillmere::platform {

// Tells when the user's login session stops being the active one (a switch
// to another user, the screen handed to a greeter).
class LoginSession : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void resignedActive();
};

// logind's session "Active" property over the system bus; without logind it
// never says anything.
class LogindSession : public LoginSession
{
    Q_OBJECT

public:
    explicit LogindSession(QObject *parent = nullptr);

private slots:
    void propertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);
};

// Resigns when the test says so.
class FakeLoginSession : public LoginSession
{
    Q_OBJECT

public:
    using LoginSession::LoginSession;
    void resign() { emit resignedActive(); }
};

} // namespace quillmere::platform
