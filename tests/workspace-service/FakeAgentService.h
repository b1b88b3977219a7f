#pragma once

// The real service executable on a fresh profile, with the fake agent first
// on its PATH as claude, codex and gemini, and agents working in `work`.
#include "tests/support/Deadlines.h"
#include "tests/support/fake-agent/FakeAgent.h"
#include "tests/workspace-service/ServiceFixture.h"
#include "tests/workspace-service/ServiceProcess.h"

#include <QProcess>

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace quillmere::workspace::test {

// Runs git with an argument list in `folder`; its trimmed output.
inline std::string gitIn(const std::filesystem::path &folder, const QStringList &args)
{
    QProcess git;
    git.start("git", QStringList{"-C", QString::fromStdString(folder.string())} + args);
    EXPECT_TRUE(git.waitForFinished(quillmere::test::kProcessAnswerMs));
    EXPECT_EQ(git.exitCode(), 0) << git.readAllStandardError().toStdString();
    return git.readAllStandardOutput().trimmed().toStdString();
}

class FakeAgentServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_root = makeTempDir("fakeagent");
        profile = m_root / "Quillmere Native";
        work = m_root / "work";
        std::filesystem::create_directories(work);
    }
    void TearDown() override
    {
        service.reset();
        std::filesystem::remove_all(m_root);
    }

    // Starts the service and names the default agent, folder and manual
    // permissions; `environment` is the fake agent's unless given.
    void startService(std::optional<QProcessEnvironment> environment = std::nullopt)
    {
        service = std::make_unique<ServiceProcess>(profile, environment.value_or(fake.environment()));
        ASSERT_FALSE(service
                         ->call("set_agent_settings", {{"defaultAgent", "claude-code"},
                                                       {"workingFolder", work.string()},
                                                       {"permissionMode", "manual"}})
                         .contains("error"));
    }

    quillmere::test::FakeAgent fake;
    std::unique_ptr<ServiceProcess> service;
    std::filesystem::path profile;
    std::filesystem::path work;

private:
    std::filesystem::path m_root;
};

} // namespace quillmere::workspace::test
