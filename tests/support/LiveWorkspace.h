#pragma once

#include "model/WorkspaceModel.h"
#include "service/records/OperationNames.h"
#include "service/records/Responses.h"
#include "tests/support/Wait.h"

#include <QProcessEnvironment>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::test {

// The names of the requests sent to a service, in the order they went.
struct RequestLog
{
    std::vector<std::string> names;
    std::size_t count(std::string_view name) const;
};

// The real workspace service of this build, as staged beside the app; with a
// log, every request's name is written into it on the way.
std::unique_ptr<Service> stagedService(std::shared_ptr<RequestLog> log = nullptr);

// The model with its parts, made as the application makes it
// (app/WorkspaceGraph.h), on the staged service.
std::unique_ptr<WorkspaceModel> stagedModel(const QString &profile, bool useDefaults = false,
                                            std::shared_ptr<RequestLog> log = nullptr);

// Stops a model's service and waits until it has exited and no refresh is
// left waiting on its timer, so nothing outlives the model.
void stopService(WorkspaceModel &model);

// A model on the real workspace service in a temporary profile folder:
// the whole road from a view to the store. The one fixture every test that
// needs the real service shares.
class LiveWorkspace
{
public:
    LiveWorkspace();
    ~LiveWorkspace();

    // Writes and waits for the refreshed snapshot; fails the test on error.
    template <class Reply = EmptyResponse> Reply write(operation::Name name, json::Value input)
    {
        Reply reply{};
        const auto error =
            run([](WorkspaceModel *model, operation::Name name, json::Value input, Reply &out) -> QCoro::Task<> {
                out = co_await model->store().write<Reply>(name, std::move(input));
            }(model.get(), name, std::move(input), reply));
        failOn(error, name);
        return reply;
    }

    // A task in "To do" of the first project, made with the project when
    // there is none yet.
    WorkItem createTask(const std::string &title, const std::string &notes = {});
    // Moves a task to the archive or the trash as the phone does.
    void organize(const std::string &id, const char *destination);
    const WorkItem *find(const std::string &id) const;

    QString profile;
    std::shared_ptr<RequestLog> requests = std::make_shared<RequestLog>();
    std::unique_ptr<WorkspaceModel> model;

private:
    static void failOn(const std::exception_ptr &error, operation::Name name);

    QTemporaryDir m_dir;
};

// A workspace whose service starts with `environment` over the test's own
// (a fake agent's PATH, say); the test keeps its own environment.
std::unique_ptr<LiveWorkspace> liveWorkspaceWith(const QProcessEnvironment &environment);

} // namespace quillmere::test
