#pragma once

#include <QByteArray>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace quillmere {

// The byte stream between the Service and its child: the child's standard
// input and output and its exit. The child process is the default; tests put
// a recording fake in its place.
class ServiceTransport : public QObject
{
    Q_OBJECT

public:
    struct Launch
    {
        QString program;
        QStringList arguments;
        QString workingDirectory;
        QProcessEnvironment environment;
    };

    using QObject::QObject;

    // Starts the child and waits until it runs; false when it cannot be
    // started, with `errorString()` saying why.
    virtual bool start(const Launch &launch) = 0;
    virtual QString errorString() const = 0;
    // Takes the bytes whole into the write buffer, or none of them.
    virtual bool write(const char *data, qint64 size) = 0;
    // Ends the child's input behind every buffered write.
    virtual void closeInput() = 0;
    virtual bool isRunning() const = 0;
    virtual qint64 processId() const = 0;

signals:
    void bytesArrived(const QByteArray &bytes);
    void bytesWritten(qint64 count);
    void writeFailed();
    void exited(int status);
};

using ServiceTransportFactory = std::function<std::unique_ptr<ServiceTransport>()>;

// A QProcess child; its standard error goes where the app's goes.
std::unique_ptr<ServiceTransport> makeProcessTransport();

} // namespace quillmere
