#pragma once

#include "pairwell/json/Write.h"
#include "tests/support/EventWait.h"
#include "workspace-service/WorkspaceService.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <source_location>
#include <string>

namespace quillmere::workspace::test {

using pairwell::json::Value;

inline std::filesystem::path makeTempDir(const char *prefix = "wsservice")
{
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    const char *made = ::mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    return pattern;
}

// A shell script standing in for a program: `body` after the #! line.
inline void writeScript(const std::filesystem::path &file, const std::string &body)
{
    std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
}

// The built service's resources (shipped skills, catalogs), where the test
// knows them.
#ifdef QUILLMERE_SERVICE_SHARE
inline const std::filesystem::path kServiceResources = QUILLMERE_SERVICE_SHARE;
#else
inline const std::filesystem::path kServiceResources;
#endif

// A service over `profile` without agents, as the tests start one; a test
// changes what it needs.
inline WorkspaceService::Options serviceOptions(const std::filesystem::path &profile)
{
    return {.profile = profile,
            .appVersion = "1.0",
            .toolFolders = {},
            .servesAgents = false,
            .announce = {},
            .executable = {},
            .adapters = {},
            .runEvents = {},
            .runTimings = {},
            .runClock = nullptr,
            .catalogFile = {},
            .resourceFolder = kServiceResources};
}

// A fresh profile folder for the real executable (ServiceProcess).
class ServiceProcessTest : public ::testing::Test
{
protected:
    void SetUp() override { m_root = makeTempDir("wsprocess"), profile = m_root / "Quillmere Native"; }
    void TearDown() override { std::filesystem::remove_all(m_root); }

    std::filesystem::path profile;

private:
    std::filesystem::path m_root;
};

// A service on a fresh profile folder, answered in-process.
class ServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_root = makeTempDir();
        profile = m_root / "profile";
        reopen();
    }

    void TearDown() override
    {
        service.reset();
        std::filesystem::remove_all(m_root);
    }

    void reopen(std::vector<std::filesystem::path> tools = {})
    {
        service.reset();
        WorkspaceService::Options options = serviceOptions(profile);
        options.toolFolders = std::move(tools);
        options.servesAgents = true;
        configure(options);
        service = std::make_unique<WorkspaceService>(std::move(options));
    }

    // A fixture that runs agents adds its adapters, clock and timings here.
    virtual void configure(WorkspaceService::Options &) {}

    // The answer, waited for when the operation answers later.
    WorkspaceService::Outcome handle(const std::string &name, const Value &input)
    {
        auto out = service->handle(name, input);
        if (!out.later)
            return out;
        return answer(name, collect(out));
    }

    // Where the answer of an operation that answers later lands. Shared with
    // the service, which may give it after a test that stopped waiting.
    using Later = std::shared_ptr<std::optional<WorkspaceService::Outcome>>;
    static Later collect(WorkspaceService::Outcome &out)
    {
        auto later = std::make_shared<std::optional<WorkspaceService::Outcome>>();
        out.later([later](WorkspaceService::Outcome answer) { *later = std::move(answer); });
        return later;
    }

    // The answer once it has come; a failure, and an error answer, when it
    // has not come in time.
    static WorkspaceService::Outcome answer(const std::string &name, const Later &later,
                                            const std::source_location &where = std::source_location::current())
    {
        const auto came = [&] { return later->has_value(); };
        if (!quillmere::test::processEventsUntil(came, quillmere::test::kProcessAnswerMs, where)) {
            ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
                << name << " did not answer within " << quillmere::test::kProcessAnswerMs << " ms";
            WorkspaceService::Outcome unanswered;
            unanswered.error = Value{{"code", "TIMEOUT"}, {"message", name + " did not answer"}};
            return unanswered;
        }
        return std::move(**later);
    }

    Value ok(const std::string &name, const Value &input = Value::object())
    {
        auto out = handle(name, input);
        if (out.error) {
            ADD_FAILURE() << name << " failed: " << pairwell::json::write(*out.error);
            return nullptr;
        }
        return *out.data;
    }

    Value error(const std::string &name, const Value &input)
    {
        auto out = handle(name, input);
        if (!out.error) {
            ADD_FAILURE() << name << " succeeded: " << pairwell::json::write(*out.data);
            return Value::object();
        }
        return *out.error;
    }

    Value snapshot() { return ok("snapshot"); }

    std::string board(const std::string &name)
    {
        return ok("create_board", {{"name", name}})["board"]["id"].get<std::string>();
    }

    Value task(const std::string &boardId, const std::string &title, const std::string &status = "To do")
    {
        return ok("create_task", {{"boardId", boardId},
                                  {"title", title},
                                  {"notes", ""},
                                  {"status", status},
                                  {"priority", "None"},
                                  {"issueType", "Issue"}})["task"];
    }

    Value findTask(const std::string &id)
    {
        const Value s = snapshot();
        for (const auto &t : s["tasks"])
            if (t["id"] == id)
                return t;
        return nullptr;
    }

    // The titles of one project column, in their manual order.
    std::vector<std::string> column(const std::string &boardId, const std::string &status)
    {
        std::vector<std::pair<std::int64_t, std::string>> rows;
        const Value s = snapshot();
        for (const auto &t : s["tasks"])
            if (t["boardId"] == boardId && t["status"] == status && !t["deleted"].get<bool>()
                && !t.contains("archivedAt"))
                rows.emplace_back(t["position"].get<std::int64_t>(), t["title"].get<std::string>());
        std::sort(rows.begin(), rows.end());
        std::vector<std::string> titles;
        for (auto &[_, title] : rows)
            titles.push_back(title);
        return titles;
    }

    std::filesystem::path profile;
    std::unique_ptr<WorkspaceService> service;

private:
    std::filesystem::path m_root;
};

} // namespace quillmere::workspace::test
