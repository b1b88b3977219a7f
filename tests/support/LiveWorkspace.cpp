#include "tests/support/LiveWorkspace.h"

#include "app/WorkspaceGraph.h"

#include <QDir>

#include <algorithm>

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace quillmere::test {

namespace {

// The child process, with each request's name noted as it is written.
class LoggedTransport : public ServiceTransport
{
public:
    explicit LoggedTransport(std::shared_ptr<RequestLog> log) : m_child(makeProcessTransport()), m_log(std::move(log))
    {
        connect(m_child.get(), &ServiceTransport::bytesArrived, this, &ServiceTransport::bytesArrived);
        connect(m_child.get(), &ServiceTransport::bytesWritten, this, &ServiceTransport::bytesWritten);
        connect(m_child.get(), &ServiceTransport::writeFailed, this, &ServiceTransport::writeFailed);
        connect(m_child.get(), &ServiceTransport::exited, this, &ServiceTransport::exited);
    }
    bool start(const Launch &launch) override { return m_child->start(launch); }
    QString errorString() const override { return m_child->errorString(); }
    bool write(const char *data, qint64 size) override
    {
        // One request a line, each written whole.
        const auto request = json::Value::parse(std::string(data, std::size_t(size)), nullptr, false);
        if (request.is_object() && request.contains("name") && request["name"].is_string())
            m_log->names.push_back(request["name"].get<std::string>());
        return m_child->write(data, size);
    }
    void closeInput() override { m_child->closeInput(); }
    bool isRunning() const override { return m_child->isRunning(); }
    qint64 processId() const override { return m_child->processId(); }

private:
    std::unique_ptr<ServiceTransport> m_child;
    std::shared_ptr<RequestLog> m_log;
};

} // namespace

std::size_t RequestLog::count(std::string_view name) const
{
    return std::size_t(std::count(names.begin(), names.end(), name));
}

std::unique_ptr<Service> stagedService(std::shared_ptr<RequestLog> log)
{
    const QString share = QStringLiteral(QUILLMERE_STAGE_DIR "/share/quillmere");
    const QString runtime = QStringLiteral(QUILLMERE_STAGE_DIR "/lib/quillmere/helpers/quillmere-service");
    ServiceBundle bundle{.executable = QStringLiteral(QUILLMERE_STAGE_DIR "/bin/quillmere"),
                         .runtime = runtime,
                         .resources = share,
                         .script = share + QStringLiteral("/service/service.json"),
                         .info = {}};
    if (!log)
        return std::make_unique<Service>(std::move(bundle));
    return std::make_unique<Service>(std::move(bundle),
                                     [log] { return std::make_unique<LoggedTransport>(log); });
}

std::unique_ptr<WorkspaceModel> stagedModel(const QString &profile, bool useDefaults, std::shared_ptr<RequestLog> log)
{
    WorkspaceSetup setup;
    setup.service = stagedService(std::move(log));
    return makeWorkspaceModel(profile, useDefaults, std::move(setup));
}

void stopService(WorkspaceModel &model)
{
    model.store().service().stop();
    EXPECT_TRUE(waitUntil([&] { return !model.store().service().hasConnection(); }));
    EXPECT_TRUE(waitUntil([&] { return !model.store().refreshPending(); }));
}

LiveWorkspace::LiveWorkspace()
{
    profile = QDir(m_dir.path()).filePath(QStringLiteral("profile"));
    QDir().mkpath(profile);
    model = stagedModel(profile, false, requests);
    model->store().service().start(profile, false);
    EXPECT_TRUE(waitUntil([&] { return model->store().workspace().has_value(); }));
}

LiveWorkspace::~LiveWorkspace()
{
    stopService(*model);
}

void LiveWorkspace::failOn(const std::exception_ptr &error, operation::Name name)
{
    if (!error)
        return;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        ADD_FAILURE() << name.text() << ": " << e.what();
    }
}

WorkItem LiveWorkspace::createTask(const std::string &title, const std::string &notes)
{
    if (model->store().workspace()->boards.empty())
        write<BoardResponse>(operation::createBoard, json::Value{{"name", "Alpha"}});
    const std::string board = model->store().workspace()->boards.front().id;
    return write<ItemResponse>(
               operation::createTask,
               json::Value{
                   {"boardId", board}, {"title", title}, {"notes", notes}, {"status", "To do"}, {"priority", "None"}})
        .task;
}

void LiveWorkspace::organize(const std::string &id, const char *destination)
{
    write(operation::organizeTask, json::Value{{"id", id}, {"destination", destination}});
}

const WorkItem *LiveWorkspace::find(const std::string &id) const
{
    for (const WorkItem &task : model->store().tasks())
        if (task.id == id)
            return &task;
    return nullptr;
}

std::unique_ptr<LiveWorkspace> liveWorkspaceWith(const QProcessEnvironment &environment)
{
    // The service inherits the environment as it is while it starts.
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> saved;
    for (const QString &key : environment.keys()) {
        const QByteArray name = key.toLocal8Bit();
        saved.emplace_back(name, qEnvironmentVariableIsSet(name.constData()) ? std::optional(qgetenv(name.constData()))
                                                                            : std::nullopt);
        qputenv(name.constData(), environment.value(key).toLocal8Bit());
    }
    auto live = std::make_unique<LiveWorkspace>();
    for (const auto &[name, value] : saved) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
    return live;
}

} // namespace quillmere::test
