#pragma once

#include "app/WorkspaceGraph.h"
#include "model/QuillmereReviewMilestone.h"
#include "model/WorkspaceModel.h"
#include "pairwell/json/Write.h"
#include "service/ServiceTransport.h"
#include "tests/model/Fixtures.h"
#include "tests/support/ManualClock.h"
#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <coroutine>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <source_location>
#include <string>
#include <vector>

namespace quillmere::test {

namespace json = pairwell::json;

// Stands in for the service child: records every request line the Service
// writes and plays back reply and event lines.
class FakeTransport : public ServiceTransport
{
    Q_OBJECT

public:
    std::vector<json::Value> written; // the request objects, in order
    bool inputClosed = false;

    bool start(const Launch &) override
    {
        m_running = true;
        return true;
    }
    QString errorString() const override { return {}; }
    bool write(const char *data, qint64 size) override
    {
        std::string line(data, static_cast<std::size_t>(size));
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        written.push_back(json::Value::parse(line));
        emit requestWritten(written.back());
        return true;
    }
    void closeInput() override { inputClosed = true; }
    bool isRunning() const override { return m_running; }
    qint64 processId() const override { return 4242; }

    void sendLine(const json::Value &line) { emit bytesArrived(QByteArray::fromStdString(json::write(line) + "\n")); }
    void exit(int status)
    {
        m_running = false;
        emit exited(status);
    }

signals:
    void requestWritten(const json::Value &request);

private:
    bool m_running = false;
};

// A model over a fake service, with its own profile, settings and clock.
// Replies are played back from the event loop, like a real child's.
class ModelHarness
{
public:
    using Handler = std::function<json::Value(const json::Value &input)>; // a reply line without "id"

    // `onDevice`: the on-device model the model uses; none: the configured one.
    explicit ModelHarness(bool useDefaults = true, Workspace initial = workspace({task("t1")}),
                          std::shared_ptr<ondevice::OnDeviceModel> onDevice = nullptr);
    ~ModelHarness();

    WorkspaceModel &model() { return *m_model; }
    WorkspaceStore &store() { return m_model->store(); }
    WindowState &window() { return m_model->window(); }
    ConversationDrafts &drafts() { return m_model->drafts(); }
    FakeTransport &transport() { return *m_transport; }
    ManualClock &clock() { return m_clock; }
    QSettings &settings() { return *m_settingsView; }
    QString settingsPath() const;

    // Starts the service and delivers "ready".
    void start();
    void event(const json::Value &line) { m_transport->sendLine(line); }
    // Makes a new model on the same settings file and profile.
    std::unique_ptr<WorkspaceModel> secondModel(bool useDefaults = true);

    // The snapshot the fake service answers with.
    Workspace snapshot;
    bool answerSnapshots = true;
    // Replies by method; a request without a handler waits for `reply`.
    std::map<std::string, Handler> handlers;

    std::vector<json::Value> requests(const std::string &name = {}) const;
    json::Value lastRequest(const std::string &name) const;
    // Answers the oldest unanswered request of `name`.
    void reply(const std::string &name, json::Value line);
    std::size_t unanswered(const std::string &name) const;

    // Fires the refresh timer and waits until the snapshot was applied.
    void runRefresh();
    // Every request written so far is answered, or waits for `reply`.
    bool settled() const;
    // Processes events until settled(): what the model set off has ended.
    void settle();

private:
    void answer(const json::Value &request);

    QTemporaryDir m_dir;
    std::unique_ptr<QSettings> m_settingsView;
    ManualClock m_clock;
    FakeTransport *m_transport = nullptr;
    std::unique_ptr<WorkspaceModel> m_model;
    std::deque<json::Value> m_waiting;
    std::size_t m_answered = 0;
};

inline json::Value data(json::Value value)
{
    return {{"data", std::move(value)}};
}

inline json::Value failure(const std::string &code, const std::string &message)
{
    return {{"error", {{"code", code}, {"message", message}}}};
}

inline std::string keyOf(const json::Value &request)
{
    const auto &input = request.at("input");
    return input.contains("requestKey") ? input.at("requestKey").get<std::string>() : std::string("<none>");
}

} // namespace quillmere::test
