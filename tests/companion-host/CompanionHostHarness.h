#pragma once

// The companion's world in a test: a service that answers from a script and
// records what it was asked, the in-memory relay, a clock moved by hand, and
// a second CompanionCloud on the same relay playing the phone.

#include "companion-host/PhoneCompanion.h"
#include "pairwell/companion/cloud/CompanionCloud.h"
#include "pairwell/companion/cloud/FakeRelayDatabase.h"
#include "pairwell/companion/enrollment/InMemoryCredentialStore.h"
#include "pairwell/companion/nearby/CompanionNearbyClock.h"
#include "service/Service.h"
#include "tests/model/ModelHarness.h"
#include "tests/pairwell/companion/cloud/CloudTestSupport.h"

#include <QDir>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace quillmere::test {

// The workspace service as a script: method → reply line ({"data": …} or
// {"error": …}); a method without one fails with "UNSCRIPTED". Replies come
// from the event loop, as a child's would.
class ScriptedService
{
public:
    using Reply = std::function<json::Value(const json::Value &input)>;

    std::map<std::string, Reply> script;

    ScriptedService()
    {
        const QString exe = QCoreApplication::applicationFilePath();
        service = std::make_unique<Service>(
            ServiceBundle{.executable = exe, .runtime = exe, .resources = m_dir.path(), .script = exe, .info = {}},
            [this] {
                auto transport = std::make_unique<FakeTransport>();
                m_transport = transport.get();
                QObject::connect(transport.get(), &FakeTransport::requestWritten, transport.get(),
                                 [this](const json::Value &request) {
                                     const json::Value copy = request;
                                     QTimer::singleShot(0, m_transport, [this, copy] { answer(copy); });
                                 });
                return transport;
            });
        service->start(m_dir.path(), true);
        m_transport->sendLine({{"event", "ready"}});
        waitUntil([this] { return service->isReady(); });
    }
    ~ScriptedService()
    {
        if (m_transport && m_transport->isRunning())
            m_transport->exit(0);
        QCoreApplication::processEvents();
    }

    void set(const std::string &method, json::Value line)
    {
        script[method] = [line](const json::Value &) { return line; };
    }
    // The inputs of every call of `method`, in order.
    std::vector<json::Value> inputs(const std::string &method) const
    {
        std::vector<json::Value> out;
        for (const auto &[name, input] : calls)
            if (name == method)
                out.push_back(input);
        return out;
    }
    std::vector<std::string> methods() const
    {
        std::vector<std::string> out;
        for (const auto &call : calls)
            out.push_back(call.first);
        return out;
    }
    void exit() { m_transport->exit(1); }

    std::unique_ptr<Service> service;
    std::vector<std::pair<std::string, json::Value>> calls;

private:
    void answer(const json::Value &request)
    {
        const std::string name = request.at("name").get<std::string>();
        const json::Value input = request.value("input", json::Value::object());
        calls.emplace_back(name, input);
        json::Value line;
        if (const auto it = script.find(name); it != script.end())
            line = it->second(input);
        else
            line = failure("UNSCRIPTED", "no reply for " + name);
        line["id"] = request.at("id");
        if (m_transport->isRunning())
            m_transport->sendLine(line);
    }

    QTemporaryDir m_dir;
    FakeTransport *m_transport = nullptr;
};

// A clock that stands still unless moved. Its pauses are kept, not run: a
// test ends one by calling it.
class StillClock final : public pairwell::CompanionNearbyClock
{
public:
    struct Pause
    {
        std::chrono::milliseconds delay;
        QPointer<QObject> context;
        std::function<void()> done;
    };

    pairwell::CompanionDate now() const override { return at; }
    void after(std::chrono::milliseconds delay, QObject *context, std::function<void()> done) override
    {
        pauses.push_back({delay, context, std::move(done)});
    }
    pairwell::CompanionDate at = pairwell::CompanionDate::now();
    std::vector<Pause> pauses;
};

// The reply of "native_phone_snapshot" for a workspace.
inline json::Value ticket(const Workspace &workspace, json::Value filesByTask = nullptr)
{
    json::Value t{{"workspace", encode(workspace)},
                  {"defaultAgent", "claude-code"},
                  {"availableAgents", json::Value::array({"claude-code", "codex"})},
                  {"agentConnectionReady", true},
                  {"agentModels", json::Value::array()},
                  {"commentsByTask", json::Value::object()},
                  {"historyByTask", json::Value::object()},
                  {"activityByTask", json::Value::object()}};
    if (!filesByTask.is_null())
        t["filesByTask"] = std::move(filesByTask);
    return t;
}

} // namespace quillmere::test
