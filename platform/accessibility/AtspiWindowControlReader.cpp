#include "platform/accessibility/WindowControls.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QFileInfo>
#include <QProcess>
#include <qcoro/qcorodbuspendingcall.h>
#include <qcoro/qcoroprocess.h>

#include <memory>

namespace quillmere::platform {

namespace {

// Twenty labels of eighty characters are a few kilobytes; more is not a
// helper of ours.
constexpr qint64 kMaxOutput = 1 << 20;

QString number(double value)
{
    return QString::number(value, 'g', 17);
}

} // namespace

AtspiWindowControlReader::AtspiWindowControlReader(QString helper, std::chrono::milliseconds helperTime)
    : m_helper(std::move(helper)), m_helperTime(helperTime)
{
}

QString AtspiWindowControlReader::installedHelper()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/quillmere/helpers/quillmere-window-controls");
}

QCoro::Task<bool> AtspiWindowControlReader::enabled()
{
    QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled");
    // The bus launcher may be started by this call: give it a moment.
    const QDBusPendingCall call = QDBusConnection::sessionBus().asyncCall(get, 3000);
    const QDBusMessage reply = co_await call;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        co_return false;
    const QVariant value = reply.arguments().constFirst().value<QDBusVariant>().variant();
    co_return value.typeId() == QMetaType::Bool && value.toBool();
}

QCoro::Task<QString> AtspiWindowControlReader::read(AccessibleWindow window)
{
    const QString helper = m_helper.isEmpty() ? installedHelper() : m_helper;
    // QCoro's start waits its whole timeout for a program that cannot run.
    if (!QFileInfo(helper).isExecutable())
        co_return QString();
    auto process = std::make_unique<QProcess>();
    process->setProgram(helper);
    // The title goes through standard input: another application's window
    // title is no business of whoever lists this machine's processes.
    process->setArguments({QString::number(window.process), number(window.frame.x()), number(window.frame.y()),
                           number(window.frame.width()), number(window.frame.height())});
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (!co_await qCoro(*process).start(QIODevice::ReadWrite, std::chrono::seconds(5)))
        co_return QString();
    process->write(window.title.toUtf8());
    process->closeWriteChannel();
    if (!co_await qCoro(*process).waitForFinished(m_helperTime)) {
        process->kill();
        co_await qCoro(*process).waitForFinished(std::chrono::seconds(2));
        co_return QString();
    }
    if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0
        || process->bytesAvailable() > kMaxOutput)
        co_return QString();
    co_return QString::fromUtf8(process->readAllStandardOutput());
}

} // namespace quillmere::platform
