// The runner's small parts on their own: grants, the capped log, folder locks.
#include "tests/workspace-service/ServiceFixture.h"
#include "workspace-service/GrantStore.h"
#include "workspace-service/runner/AgentLog.h"
#include "workspace-service/runner/FolderLocks.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

using namespace quillmere::workspace;
using quillmere::workspace::test::makeTempDir;

TEST(GrantStore, EachKindSeesWhatItWasGivenAndAResetSparesRunningAgents)
{
    GrantStore grants;
    grants.setDirectKey(GrantStore::newToken());
    const std::string direct = grants.directKey();
    const std::string run = grants.mintRunGrant("r1", "t1");
    const auto now = GrantStore::Clock::now();
    const std::string task = grants.openTaskGrant("t2", now + std::chrono::hours(1));
    const std::string expired = grants.openTaskGrant("t3", now - std::chrono::seconds(1));

    EXPECT_EQ(grants.authorize(direct)->kind, Grant::Kind::direct);
    EXPECT_EQ(grants.authorize(run), (Grant{.kind = Grant::Kind::run, .runId = "r1", .taskId = "t1"}));
    EXPECT_EQ(grants.authorize(task), (Grant{.kind = Grant::Kind::task, .runId = std::nullopt, .taskId = "t2"}));
    for (const std::string &refused : {expired, std::string(), std::string(64, '0'), direct.substr(1)})
        EXPECT_FALSE(grants.authorize(refused)) << refused;

    grants.resetDirectKey();
    EXPECT_FALSE(grants.authorize(direct));
    EXPECT_FALSE(grants.authorize(task));
    EXPECT_TRUE(grants.authorize(grants.directKey()));
    EXPECT_TRUE(grants.authorize(run)); // a working agent keeps its workspace
    grants.revokeRunGrant("r1");
    EXPECT_FALSE(grants.authorize(run));
}

TEST(AgentLog, StaysUnderItsCapKeepingTheNewestLines)
{
    const auto dir = makeTempDir("agentlog");
    const auto path = dir / "agent.log";
    {
        AgentLog log(path, 1000);
        for (int i = 0; i < 200; ++i)
            log.append("line " + std::to_string(i) + "\n");
    }
    struct stat st
    {
    };
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_LE(st.st_size, 1000);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_TRUE(text.str().starts_with("line ")) << "starts on a whole line";
    EXPECT_TRUE(text.str().ends_with("line 199\n"));
    std::filesystem::remove_all(dir);
}

TEST(FolderLocks, OneRunPerFolderHoweverItIsSpelt)
{
    const auto dir = makeTempDir("locks");
    std::filesystem::create_directories(dir / "project");
    std::filesystem::create_directory_symlink(dir / "project", dir / "link");
    FolderLocks locks;
    EXPECT_TRUE(locks.tryTake((dir / "project").string(), "a"));
    EXPECT_TRUE(locks.tryTake((dir / "project").string(), "a"));
    for (const auto &spelling : {dir / "link", dir / "project" / "", dir / "x" / ".." / "project"})
        EXPECT_FALSE(locks.tryTake(spelling.string(), "b")) << spelling;
    EXPECT_TRUE(locks.tryTake((dir / "other").string(), "b"));
    locks.release("a");
    EXPECT_TRUE(locks.tryTake((dir / "link").string(), "c"));
    std::filesystem::remove_all(dir);
}
