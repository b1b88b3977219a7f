#include "service/ServiceEnvironment.h"
#include "tests/service/ServiceHarness.h"
#include "tests/support/Deadlines.h"

#include <QDir>

namespace quillmere::test {
namespace {

using json::Value;

const char *const kOrdinary = "com.zembrosia.quillmere";
const char *const kQa = "com.zembrosia.quillmere.qa.main";
const char *const kLocalCandidate = "com.zembrosia.quillmere.qa.v1-1";

BuildInfo facts(const char *identifier, bool localTools = false)
{
    Value facts = Value::object();
    if (identifier)
        facts["CFBundleIdentifier"] = identifier;
    if (localTools)
        facts["QuillmereLocalAgentTools"] = true;
    return BuildInfo(facts);
}

TEST(BuildInfo, DerivesTheBuildSwitchesFromItsFacts)
{
    const struct
    {
        Value facts;
        const char *videoPreview;
        bool localCandidate, localTools, taskVideo;
    } cases[] = {
        {Value::object(), "1", false, false, false},
        {{{"CFBundleIdentifier", kOrdinary}}, "1", false, false, false},
        {{{"CFBundleIdentifier", kOrdinary}, {"QuillmereLocalAgentTools", true}}, nullptr, false, true, true},
        {{{"CFBundleIdentifier", kOrdinary}, {"QuillmereLocalAgentTools", "true"}}, nullptr, false, false, false},
        {{{"CFBundleIdentifier", kQa}}, "1", false, false, true},
        {{{"CFBundleIdentifier", kQa}}, "true", false, false, false},
        {{{"CFBundleIdentifier", "com.zembrosia.quillmere.qa"}}, "1", false, false, false},
        {{{"CFBundleIdentifier", kLocalCandidate}}, nullptr, true, true, true},
        {{{"CFBundleIdentifier", 7}}, "1", false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.facts.dump() + " video=" + (c.videoPreview ? c.videoPreview : "none"));
        const BuildInfo info(c.facts);
        QProcessEnvironment environment;
        if (c.videoPreview)
            environment.insert(QStringLiteral("QUILLMERE_TASK_VIDEO_PREVIEW"), QString::fromUtf8(c.videoPreview));
        EXPECT_EQ(info.isLocalReleaseCandidate(), c.localCandidate);
        EXPECT_EQ(info.localAgentToolsEnabled(), c.localTools);
        EXPECT_EQ(info.taskVideoEnabled(environment), c.taskVideo);
    }
    EXPECT_EQ(BuildInfo().version(), "0.1.0");
    EXPECT_EQ(BuildInfo::load(QStringLiteral("/nonexistent/info.json")).version(), "0.1.0");
    EXPECT_EQ(BuildInfo(Value{{"CFBundleShortVersionString", 2}}).version(), "0.1.0");
    EXPECT_EQ(BuildInfo(Value{{"CFBundleShortVersionString", "1.2.3"}}).version(), "1.2.3");
}

TEST(ServiceEnvironment, PassesOnlyTheSwitchesThisKindOfBuildAllows)
{
    QProcessEnvironment inherited;
    for (const char *name :
         {"NODE_OPTIONS", "NODE_PATH", "ELECTRON_RUN_AS_NODE", "QUILLMERE_DEVELOPMENT_ICLOUD_PREVIEW",
          "QUILLMERE_NATIVE_DEVELOPMENT_ICLOUD_CONTROLS", "QUILLMERE_CODEX_GOALS_PREVIEW",
          "QUILLMERE_AGENT_COUNCIL_PREVIEW", "QUILLMERE_NEARBY_PREVIEW", "QUILLMERE_TASK_VIDEO_PREVIEW"})
        inherited.insert(QLatin1String(name), QStringLiteral("1"));
    inherited.insert(QStringLiteral("QUILLMERE_LOCAL_SYNC_DIRECTORY"), QStringLiteral("/sync"));
    inherited.insert(QStringLiteral("PWD"), QStringLiteral("/somewhere/else"));
    inherited.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));

    // Each expectation: the value in the child, or "" for absent.
    const struct
    {
        const char *identifier;
        bool localTools, cloud;
        const char *goals, *council, *isolation, *nearby, *sync, *video, *controls;
    } cases[] = {
        {kOrdinary, false, false, "", "", "", "", "", "", ""},
        {kOrdinary, false, true, "", "1", "", "1", "", "", "1"},
        {kOrdinary, true, false, "1", "1", "1", "", "", "1", ""},
        {nullptr, false, false, "", "", "", "", "", "", ""},
        {kQa, false, false, "1", "1", "", "1", "/sync", "1", ""},
        {kQa, true, false, "1", "1", "1", "1", "/sync", "1", ""},
        {kLocalCandidate, false, false, "1", "1", "1", "", "", "1", ""},
        {kLocalCandidate, false, true, "1", "1", "1", "1", "", "1", "1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.identifier ? c.identifier : "no identifier") + (c.localTools ? " tools" : "")
                     + (c.cloud ? " cloud" : ""));
        const QProcessEnvironment child =
            serviceEnvironment(inherited, facts(c.identifier, c.localTools), QStringLiteral("/profiles/a"), c.cloud);
        const auto value = [&](const char *name) { return child.value(QLatin1String(name)).toStdString(); };
        EXPECT_EQ(value("QUILLMERE_CODEX_GOALS_PREVIEW"), c.goals);
        EXPECT_EQ(value("QUILLMERE_AGENT_COUNCIL_PREVIEW"), c.council);
        EXPECT_EQ(value("QUILLMERE_TASK_ISOLATION_PREVIEW"), c.isolation);
        EXPECT_EQ(value("QUILLMERE_NEARBY_PREVIEW"), c.nearby);
        EXPECT_EQ(value("QUILLMERE_LOCAL_SYNC_DIRECTORY"), c.sync);
        EXPECT_EQ(value("QUILLMERE_TASK_VIDEO_PREVIEW"), c.video);
        EXPECT_EQ(value("QUILLMERE_NATIVE_DEVELOPMENT_ICLOUD_CONTROLS"), c.controls);
        for (const char *name :
             {"NODE_OPTIONS", "NODE_PATH", "ELECTRON_RUN_AS_NODE", "QUILLMERE_DEVELOPMENT_ICLOUD_PREVIEW"})
            EXPECT_FALSE(child.contains(QLatin1String(name))) << name;
        EXPECT_EQ(value("PWD"), "/profiles/a");
        EXPECT_EQ(value("LANG"), "C.UTF-8");
    }
}

TEST(DevelopmentRelayGate, OpensOnlyForANamedNonDefaultProfileOfADevelopmentBuild)
{
    QTemporaryDir dir;
    const QString profile = dir.filePath(QStringLiteral("cloud"));
    QDir().mkpath(profile);
    const QString link = dir.filePath(QStringLiteral("link"));
    QFile::link(profile, link);
    const QString other = dir.filePath(QStringLiteral("other"));

    const struct
    {
        const char *preview;
        QString named;
        QString profile;
        bool developmentBuild, enabled;
    } cases[] = {
        {"1", profile, profile, true, true},      {"1", link, profile + QStringLiteral("/"), true, true},
        {"1", profile, profile, false, false},    {"true", profile, profile, true, false},
        {nullptr, profile, profile, true, false}, {"1", QString(), profile, true, false},
        {"1", other, profile, true, false},       {"1", defaultProfileFolder(), defaultProfileFolder(), true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.named + QStringLiteral(" / ") + c.profile).toStdString());
        QProcessEnvironment environment;
        if (c.preview)
            environment.insert(QStringLiteral("QUILLMERE_DEVELOPMENT_ICLOUD_PREVIEW"), QString::fromUtf8(c.preview));
        if (!c.named.isEmpty())
            environment.insert(QStringLiteral("QUILLMERE_PROFILE"), c.named);
        EXPECT_EQ(DevelopmentRelayGate::isEnabled(c.profile, environment, c.developmentBuild), c.enabled);
    }
    // The app never vouches for a development build: closed whatever the environment.
    qputenv("QUILLMERE_DEVELOPMENT_ICLOUD_PREVIEW", "1");
    qputenv("QUILLMERE_PROFILE", profile.toUtf8());
    EXPECT_FALSE(DevelopmentRelayGate::isEnabled(profile));
    qunsetenv("QUILLMERE_DEVELOPMENT_ICLOUD_PREVIEW");
    qunsetenv("QUILLMERE_PROFILE");
}

class ServiceLaunch : public ServiceHarness
{
};

TEST_F(ServiceLaunch, RunsTheRuntimeInTheProfileWithFiveArgumentsAndAFilteredEnvironment)
{
    qputenv("NODE_OPTIONS", "--inspect");
    qputenv("QUILLMERE_CODEX_GOALS_PREVIEW", "1");
    Service &service = make(bundle(kReadyScript, BuildInfo(Value{{"CFBundleShortVersionString", "1.4.0"}})));
    service.start(profile(), false);
    qunsetenv("NODE_OPTIONS");
    qunsetenv("QUILLMERE_CODEX_GOALS_PREVIEW");
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.isReady(); }, quillmere::test::kProcessAnswerMs));

    const ServiceResult result = request(service, "environment", Value::object());
    ASSERT_FALSE(result.error);
    const std::string folder = QDir(profile()).canonicalPath().toStdString();
    EXPECT_EQ(result.data["argv"], Value({QUILLMERE_SERVICE_CHILD, m_dir.filePath("script.txt").toStdString(),
                                          profile().toStdString(), QUILLMERE_SERVICE_CHILD, "1.4.0", "hidden"}));
    EXPECT_EQ(result.data["cwd"], folder);
    EXPECT_EQ(result.data["env"]["PWD"], profile().toStdString());
    EXPECT_FALSE(result.data["env"].contains("NODE_OPTIONS"));
    EXPECT_FALSE(result.data["env"].contains("QUILLMERE_CODEX_GOALS_PREVIEW"));
    EXPECT_TRUE(result.data["env"].contains("HOME"));
}

TEST_F(ServiceLaunch, FailsWithBundleWhenAPieceIsMissingAndWithTheLaunchErrorWhenTheRuntimeCannotRun)
{
    for (QString ServiceBundle::*piece :
         {&ServiceBundle::executable, &ServiceBundle::runtime, &ServiceBundle::resources, &ServiceBundle::script}) {
        ServiceBundle broken = bundle();
        broken.*piece = m_dir.filePath(QStringLiteral("missing"));
        Service service(broken);
        try {
            service.start(profile(), true);
            ADD_FAILURE() << "started without " << (broken.*piece).toStdString();
        } catch (const ServiceFailure &failure) {
            EXPECT_EQ(failure.code, "BUNDLE");
            EXPECT_EQ(failure.message, "Open the built Quillmere app from its install folder.");
            EXPECT_FALSE(failure.rejected);
        }
        EXPECT_FALSE(service.hasConnection());
    }

    ServiceBundle notAProgram = bundle();
    notAProgram.runtime = notAProgram.script;
    Service service(notAProgram);
    EXPECT_THROW(service.start(profile(), true), ServiceLaunchError);
    EXPECT_FALSE(service.hasConnection());
    EXPECT_FALSE(service.isClosed());

    // The build tree's stage folder is laid out as an install, with the
    // build facts of this build's flavour.
    const ServiceBundle staged = ServiceBundle::at(QStringLiteral(QUILLMERE_STAGE_DIR), QString());
    EXPECT_EQ(staged.info.identifier(), QUILLMERE_BUILD_IDENTIFIER);
    EXPECT_EQ(staged.info.version(), QUILLMERE_BUILD_VERSION);

    // The bundle of an installed app, found from its prefix.
    const ServiceBundle installed = ServiceBundle::at(QStringLiteral("/opt/q"), QStringLiteral("/opt/q/bin/quillmere"));
    EXPECT_EQ(installed.runtime, QStringLiteral("/opt/q/lib/quillmere/helpers/quillmere-service"));
    EXPECT_EQ(installed.script, QStringLiteral("/opt/q/share/quillmere/service/service.json"));
    EXPECT_EQ(installed.resources, QStringLiteral("/opt/q/share/quillmere"));
}

} // namespace
} // namespace quillmere::test
