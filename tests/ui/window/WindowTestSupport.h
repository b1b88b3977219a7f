#pragma once

#include "model/WorkspaceModel.h"
#include "pairwell/json/Write.h"
#include "service/ServiceTransport.h"
#include "service/records/Responses.h"
#include "tests/support/LiveWorkspace.h"
#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quillmere::test {

// Stands in for the service child: answers "snapshot" with `snapshot` and
// holds every other request until the test replies.
class FakeTransport : public ServiceTransport
{
    Q_OBJECT

public:
    Workspace snapshot;
    std::vector<json::Value> held;
    // A child that ignores the end of its input never exits by itself.
    bool endsWithInput = true;

    bool start(const Launch &) override
    {
        m_running = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                sendLine(json::Value{{"event", "ready"}});
            },
            Qt::QueuedConnection);
        return true;
    }
    QString errorString() const override { return {}; }
    bool write(const char *data, qint64 size) override
    {
        const json::Value request = json::Value::parse(std::string(data, static_cast<std::size_t>(size)));
        if (request["name"] == "snapshot") {
            const json::Value reply{{"id", request["id"]}, {"data", encode(snapshot)}};
            QMetaObject::invokeMethod(
                this, [this, reply] { sendLine(reply); }, Qt::QueuedConnection);
        } else {
            held.push_back(request);
        }
        return true;
    }
    // Like the real child: the end of its input ends it.
    void closeInput() override
    {
        if (!endsWithInput)
            return;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_running = false;
                emit exited(0);
            },
            Qt::QueuedConnection);
    }
    bool isRunning() const override { return m_running; }
    qint64 processId() const override { return 1; }

    std::size_t count(const std::string &name) const
    {
        std::size_t n = 0;
        for (const auto &r : held)
            n += r["name"] == name;
        return n;
    }
    void reply(const json::Value &request, json::Value data)
    {
        sendLine(json::Value{{"id", request["id"]}, {"data", std::move(data)}});
    }
    void sendLine(const json::Value &line) { emit bytesArrived(QByteArray::fromStdString(json::write(line) + "\n")); }

private:
    bool m_running = false;
};

// A service whose child is the fake; `fake` points at it once it starts.
inline std::unique_ptr<Service> fakeService(Workspace snapshot, FakeTransport *&fake, const QString &folder)
{
    auto holder = std::make_shared<std::unique_ptr<FakeTransport>>(std::make_unique<FakeTransport>());
    (*holder)->snapshot = std::move(snapshot);
    fake = holder->get();
    return std::make_unique<Service>(ServiceBundle{.executable = QStringLiteral("/bin/true"),
                                                   .runtime = QStringLiteral("/bin/true"),
                                                   .resources = folder,
                                                   .script = QStringLiteral("/bin/true"),
                                                   .info = {}},
                                     [holder]() -> std::unique_ptr<ServiceTransport> { return std::move(*holder); });
}

// A model over the fake, started and showing `snapshot`. With `setup`, its
// settings and clock stand in for the user's; `useDefaults` makes it the
// main profile, which may offer the first-run prompts.
class FakeWorkspace
{
public:
    explicit FakeWorkspace(Workspace snapshot) : FakeWorkspace(std::move(snapshot), WorkspaceModel::Setup{}, false) {}
    FakeWorkspace(Workspace snapshot, WorkspaceModel::Setup setup, bool useDefaults)
    {
        auto transport = std::make_unique<FakeTransport>();
        fake = transport.get();
        fake->snapshot = std::move(snapshot);
        auto holder = std::make_shared<std::unique_ptr<FakeTransport>>(std::move(transport));
        setup.service =
            std::make_unique<Service>(ServiceBundle{.executable = QStringLiteral("/bin/true"),
                                                    .runtime = QStringLiteral("/bin/true"),
                                                    .resources = m_dir.path(),
                                                    .script = QStringLiteral("/bin/true"),
                                                    .info = {}},
                                      [holder]() -> std::unique_ptr<ServiceTransport> { return std::move(*holder); });
        model = std::make_unique<WorkspaceModel>(m_dir.path(), useDefaults, std::move(setup));
        model->store().service().start(m_dir.path(), true);
        EXPECT_TRUE(waitUntil([&] { return model->store().workspace().has_value(); }));
    }
    ~FakeWorkspace() { stopService(*model); }

    // The reads a task thread makes when it opens, each given its plain
    // answer: no draft, the `events` given (none by default), no comments.
    void answerThreadReads(const json::Value &events = json::Value::array())
    {
        for (int round = 0; round < 5; ++round) {
            auto waiting = std::exchange(fake->held, {});
            for (const auto &request : waiting) {
                const std::string name = request["name"];
                if (name == "native_task_draft")
                    fake->reply(request, {{"text", ""}});
                else if (name == "native_task_conversation")
                    fake->reply(request, {{"events", events}, {"hasMore", false}});
                else if (name == "native_task_comments")
                    fake->reply(request,
                                {{"comments", json::Value::array()}, {"revision", 1}, {"composerAccepted", false}});
                else
                    fake->reply(request, nullptr);
            }
            QCoreApplication::processEvents();
        }
    }

    FakeTransport *fake;
    std::unique_ptr<WorkspaceModel> model;

private:
    QTemporaryDir m_dir;
};

inline WorkItem task(std::string id, std::string title, std::string createdAt = "2025-03-01T09:00:00.000Z")
{
    WorkItem item;
    item.id = std::move(id);
    item.boardId = "A";
    item.title = std::move(title);
    item.createdAt = std::move(createdAt);
    item.updatedAt = item.createdAt;
    item.revision = 1;
    return item;
}

inline Workspace workspace(std::vector<WorkItem> tasks)
{
    Workspace snapshot;
    snapshot.boards = {
        Board{
            .id = "A", .name = "Alpha", .icon = std::nullopt, .position = 0, .revision = 1, .createdAt = std::nullopt},
        Board{.id = "B",
              .name = "Beta",
              .icon = std::string("feather"),
              .position = 1,
              .revision = 1,
              .createdAt = std::nullopt}};
    snapshot.tasks = std::move(tasks);
    snapshot.revision = 1;
    return snapshot;
}

} // namespace quillmere::test
