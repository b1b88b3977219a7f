#include "service/ServiceTransport.h"

#include <QProcess>

namespace quillmere {

namespace {

class ProcessTransport final : public ServiceTransport
{
public:
    ProcessTransport()
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        connect(&m_process, &QProcess::readyReadStandardOutput, this,
                [this] { emit bytesArrived(m_process.readAllStandardOutput()); });
        connect(&m_process, &QProcess::bytesWritten, this, &ServiceTransport::bytesWritten);
        connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error == QProcess::WriteError)
                emit writeFailed();
        });
        connect(&m_process, &QProcess::finished, this, [this](int exitCode) { emit exited(exitCode); });
    }

    bool start(const Launch &launch) override
    {
        m_process.setProgram(launch.program);
        m_process.setArguments(launch.arguments);
        m_process.setWorkingDirectory(launch.workingDirectory);
        m_process.setProcessEnvironment(launch.environment);
        m_process.start(QIODevice::ReadWrite);
        return m_process.waitForStarted(-1);
    }
    QString errorString() const override { return m_process.errorString(); }
    // QProcess takes a request whole into its write buffer or not at all.
    bool write(const char *data, qint64 size) override { return m_process.write(data, size) == size; }
    void closeInput() override { m_process.closeWriteChannel(); }
    bool isRunning() const override { return m_process.state() != QProcess::NotRunning; }
    qint64 processId() const override { return m_process.processId(); }

private:
    QProcess m_process;
};

} // namespace

std::unique_ptr<ServiceTransport> makeProcessTransport()
{
    return std::make_unique<ProcessTransport>();
}

} // namespace quillmere

#include "moc_ServiceTransport.cpp"
