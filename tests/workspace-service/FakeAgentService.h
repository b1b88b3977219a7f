#pragma once

// The real service executable on a fresh profile, with the fake agent first
// on its PATH as claude, codex and gemini, and agents working in `work`.
#include "tests/support/fake-agent/FakeAgent.h"
#include "tests/workspace-service/ServiceFixture.h"
#include "tests/workspace-service/ServiceProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace quillmere::workspace::test {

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
    // permissions.
    void startService()
    {
        service = std::make_unique<ServiceProcess>(profile, fake.environment());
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
