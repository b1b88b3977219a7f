#pragma once

#include "model/WorkspaceModel.h"
#include "pairwell/json/Write.h"
#include "service/ServiceTransport.h"
#include "service/records/Responses.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>

#include <exception>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace quillmere::test {

template <class Predicate> bool waitUntil(Predicate done, int milliseconds = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

inline void spin(int milliseconds)
{
    waitUntil([] { return false; }, milliseconds);
}

// Runs a task to its end on the event loop; its error, if any, is returned
// (QCoro::waitFor never returns for a task that throws).
template <class T> std::exception_ptr run(QCoro::Task<T> task)
{
    bool done = false;
    std::exception_ptr error;
    [](QCoro::Task<T> task, bool &done, std::exception_ptr &error) -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    }(std::move(task), done, error);
    waitUntil([&] { return done; }, 15000);
    return error;
}

// The staged workspace service of this build.
inline std::unique_ptr<Service> stagedService()
{
    const QString share = QStringLiteral(QUILLMERE_STAGE_DIR "/share/quillmere");
    const QString runtime = QStringLiteral(QUILLMERE_STAGE_DIR "/lib/quillmere/helpers/quillmere-service");
    return std::make_unique<Service>(ServiceBundle{.executable = QStringLiteral(QUILLMERE_STAGE_DIR "/bin/quillmere"),
                                                   .runtime = runtime,
                                                   .resources = share,
                                                   .script = share + QStringLiteral("/service/service.json"),
                                                   .info = {}});
}

// A model on the real workspace service in a temporary profile.
class LiveWorkspace
{
public:
    LiveWorkspace()
    {
        profile = QDir(m_dir.path()).filePath(QStringLiteral("profile"));
        QDir().mkpath(profile);
        WorkspaceModel::Setup setup;
        setup.service = stagedService();
        model = std::make_unique<WorkspaceModel>(profile, false, std::move(setup));
        model->service().start(profile, false);
        EXPECT_TRUE(waitUntil([&] { return model->workspace().has_value(); }));
    }
    ~LiveWorkspace()
    {
        // A refresh still waiting its 55 ms finishes first, so its task is
        // not left suspended when the model goes.
        spin(150);
        model->service().stop();
        waitUntil([&] { return !model->service().hasConnection(); });
    }

    // Writes and waits for the refreshed snapshot; fails the test on error.
    template <class Reply = EmptyResponse> Reply write(operation::Name name, json::Value input)
    {
        Reply reply{};
        const auto error =
            run([](WorkspaceModel *model, operation::Name name, json::Value input, Reply &out) -> QCoro::Task<> {
                out = co_await model->write<Reply>(name, std::move(input));
            }(model.get(), name, std::move(input), reply));
        if (error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception &e) {
                ADD_FAILURE() << name.text() << ": " << e.what();
            }
        }
        return reply;
    }

    WorkItem createTask(const std::string &title, const std::string &notes = {})
    {
        if (model->workspace()->boards.empty())
            write<BoardResponse>(operation::createBoard, json::Value{{"name", "Alpha"}});
        const std::string board = model->workspace()->boards.front().id;
        return write<ItemResponse>(operation::createTask, json::Value{{"boardId", board},
                                                              {"title", title},
                                                              {"notes", notes},
                                                              {"status", "To do"},
                                                              {"priority", "None"}})
            .task;
    }
    void organize(const std::string &id, const char *destination)
    {
        write(operation::organizeTask, json::Value{{"id", id}, {"destination", destination}});
    }
    const WorkItem *find(const std::string &id) const
    {
        for (const WorkItem &task : model->tasks())
            if (task.id == id)
                return &task;
        return nullptr;
    }

    QString profile;
    std::unique_ptr<WorkspaceModel> model;

private:
    QTemporaryDir m_dir;
};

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

// A model over the fake, started and showing `snapshot`.
class FakeWorkspace
{
public:
    explicit FakeWorkspace(Workspace snapshot)
    {
        auto transport = std::make_unique<FakeTransport>();
        fake = transport.get();
        fake->snapshot = std::move(snapshot);
        auto holder = std::make_shared<std::unique_ptr<FakeTransport>>(std::move(transport));
        WorkspaceModel::Setup setup;
        setup.service =
            std::make_unique<Service>(ServiceBundle{.executable = QStringLiteral("/bin/true"),
                                                    .runtime = QStringLiteral("/bin/true"),
                                                    .resources = m_dir.path(),
                                                    .script = QStringLiteral("/bin/true"),
                                                    .info = {}},
                                      [holder]() -> std::unique_ptr<ServiceTransport> { return std::move(*holder); });
        model = std::make_unique<WorkspaceModel>(m_dir.path(), false, std::move(setup));
        model->service().start(m_dir.path(), true);
        EXPECT_TRUE(waitUntil([&] { return model->workspace().has_value(); }));
    }
    ~FakeWorkspace()
    {
        // A refresh still waiting its 55 ms finishes first, so its task is
        // not left suspended when the model goes.
        spin(150);
        model->service().stop();
        waitUntil([&] { return !model->service().hasConnection(); });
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
