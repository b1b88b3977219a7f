#pragma once

// The real service executable with the fake agent, the agent connection on
// and one project: tasks are made, sent and followed to a state of their run.
#include "tests/workspace-service/FakeAgentService.h"

#include <QThread>

#include <optional>
#include <string>

namespace quillmere::workspace::test {

class AgentServiceTest : public FakeAgentServiceTest
{
protected:
    void startWithConnection(std::optional<QProcessEnvironment> environment = std::nullopt)
    {
        startService(std::move(environment));
        service->call("set_connection", {{"enabled", true}});
        projectId =
            service->call("create_board", {{"name", "Home"}, {"requestKey", "mac:board"}})["data"]["board"]["id"];
    }

    Value newTask(const std::string &title)
    {
        return service->call("create_task", {{"boardId", projectId},
                                             {"title", title},
                                             {"notes", ""},
                                             {"status", "To do"},
                                             {"priority", "None"},
                                             {"issueType", "Issue"},
                                             {"requestKey", "mac:" + title}})["data"]["task"];
    }

    // The task's newest run, once it reads `state`.
    Value runInState(const Value &task, const std::string &state)
    {
        Value newest;
        for (int waited = 0; waited < quillmere::test::kProcessAnswerMs; waited += 50) {
            const Value snapshot = service->call("snapshot")["data"];
            for (const auto &run : snapshot["agentRuns"])
                if (run["taskId"] == task["id"]) {
                    newest = run;
                    break;
                }
            if (!newest.is_null() && newest["state"] == state)
                return newest;
            QThread::msleep(50);
        }
        ADD_FAILURE() << "the run never read “" << state << "”: " << newest.dump();
        return newest;
    }

    std::string projectId;
};

} // namespace quillmere::workspace::test
