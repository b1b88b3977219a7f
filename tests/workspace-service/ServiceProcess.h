#pragma once

// The real quillmere-service on its pipes, as the app launches it.
#include "pairwell/json/Json.h"
#include "pairwell/json/Write.h"
#include "tests/support/Deadlines.h"

#include <QProcess>

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quillmere::workspace::test {

using pairwell::json::Value;

// The input of "create_task" for a plain task in "To do".
inline Value newTask(const std::string &boardId, const std::string &title, const std::string &key)
{
    return {{"boardId", boardId}, {"title", title},       {"notes", ""},      {"status", "To do"},
            {"priority", "None"}, {"issueType", "Issue"}, {"requestKey", key}};
}

class ServiceProcess
{
public:
    explicit ServiceProcess(const std::filesystem::path &profile,
                            const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        m_process.setProcessEnvironment(environment);
        m_process.setWorkingDirectory(QString::fromStdString(profile.parent_path().string()));
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setReadChannel(QProcess::StandardOutput);
        m_process.start(QStringLiteral(QUILLMERE_SERVICE_EXE),
                        {QStringLiteral(QUILLMERE_SERVICE_SHARE "/service.json"),
                         QString::fromStdString(profile.string()), QStringLiteral("/usr/bin/quillmere"),
                         QStringLiteral("1.0.0"), QStringLiteral("hidden")});
        EXPECT_TRUE(m_process.waitForStarted(quillmere::test::kProcessAnswerMs));
        const Value ready = readLine();
        EXPECT_EQ(ready, Value({{"event", "ready"}}));
    }

    ~ServiceProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    void send(const std::string &id, const std::string &name, const Value &input)
    {
        const std::string line = pairwell::json::write(Value{{"id", id}, {"name", name}, {"input", input}}) + "\n";
        m_process.write(line.data(), qint64(line.size()));
    }

    void sendRaw(const std::string &line) { m_process.write(line.data(), qint64(line.size())); }

    // The next line on stdout; events are kept aside. A line that never
    // comes fails the test; one that comes late must not, or every later
    // reply is read as the answer to the call before it.
    Value readLine()
    {
        while (!m_process.canReadLine())
            if (!m_process.waitForReadyRead(quillmere::test::kProcessAnswerMs))
                return nullptr;
        const QByteArray line = m_process.readLine();
        return pairwell::json::parse(std::string_view(line.constData(), std::size_t(line.size())));
    }

    Value reply()
    {
        for (;;) {
            Value v = readLine();
            if (v.is_null() || !v.contains("event"))
                return v;
            events.push_back(v["event"]);
            eventLines.push_back(v);
        }
    }

    // Waits for an event that comes between replies (changes made by agents).
    bool waitForEvent(const std::string &name)
    {
        for (;;) {
            if (std::find(events.begin(), events.end(), name) != events.end())
                return true;
            const Value v = readLine();
            if (v.is_null())
                return false;
            if (v.contains("event")) {
                events.push_back(v["event"]);
                eventLines.push_back(v);
            }
        }
    }

    Value call(const std::string &name, const Value &input = Value::object())
    {
        send(std::to_string(++m_next), name, input);
        Value r = reply();
        EXPECT_EQ(r["id"], std::to_string(m_next));
        return r;
    }

    qint64 pid() const { return m_process.processId(); }
    // What the service logged since the last call.
    std::string log() { return m_process.readAllStandardError().toStdString(); }
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    int closeAndWait()
    {
        m_process.closeWriteChannel();
        EXPECT_TRUE(m_process.waitForFinished(quillmere::test::kProcessAnswerMs));
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

    std::vector<std::string> events;
    std::vector<Value> eventLines; // whole, for events that carry more than a name

private:
    QProcess m_process;
    int m_next = 0;
};

} // namespace quillmere::workspace::test
