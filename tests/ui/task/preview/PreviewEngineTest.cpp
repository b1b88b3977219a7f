#include "ui/task/preview/logic/PreviewEngine.h"

#include <gtest/gtest.h>

namespace quillmere::task {
namespace {

// Where the engine would end the app itself, the preview must know first.
TEST(PreviewEngine, RefusesExactlyWhereTheEngineWouldEndTheApp)
{
    using P = PreviewEngineProblem;
    const auto setting = [](bool root, bool variable, QStringList arguments, QString flags, bool helper,
                            bool namespaces) {
        return PreviewEngineSetting{.root = root,
                                    .disableSandboxSet = variable,
                                    .arguments = std::move(arguments),
                                    .chromiumFlags = std::move(flags),
                                    .helperFound = helper,
                                    .userNamespaces = namespaces};
    };
    const QStringList app{QStringLiteral("quillmere")};
    const struct
    {
        PreviewEngineSetting setting;
        std::optional<P> problem;
        const char *why;
    } cases[] = {
        {setting(false, false, app, {}, true, true), std::nullopt, "a user with its sandbox"},
        {setting(true, false, app, {}, true, true), P::rootWithSandbox, "root with the sandbox on"},
        {setting(true, false, app, "--disable-gpu", true, true), P::rootWithSandbox, "other flags change nothing"},
        {setting(true, true, app, {}, true, true), std::nullopt, "root, the variable set"},
        {setting(true, false, app, "--disable-gpu  --no-sandbox", true, true), std::nullopt,
         "root, --no-sandbox among the flags"},
        {setting(true, false, app + QStringList{"--no-sandbox"}, {}, true, true), std::nullopt,
         "root, --no-sandbox among the arguments"},
        {setting(true, false, app, "--no-sandboxes", true, true), P::rootWithSandbox, "a flag that only starts so"},
        {setting(false, false, app, {}, true, false), P::noSandbox, "no user namespaces"},
        {setting(false, true, app, {}, true, false), std::nullopt, "no user namespaces, no sandbox asked"},
        {setting(false, false, app, {}, false, true), P::helperMissing, "no helper program"},
        {setting(true, true, app, {}, false, true), P::helperMissing, "no helper program, sandbox off"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(previewEngineProblem(c.setting), c.problem);
    }
    for (const P problem : {P::rootWithSandbox, P::noSandbox, P::helperMissing}) {
        EXPECT_FALSE(previewProblemTitle(problem).isEmpty());
        EXPECT_FALSE(previewProblemMessage(problem).isEmpty());
    }
}

// This process as it is: the helper the engine needs is installed here.
TEST(PreviewEngine, ReadsThisProcess)
{
    const PreviewEngineSetting current = PreviewEngineSetting::current();
    EXPECT_TRUE(current.helperFound);
    EXPECT_EQ(current.disableSandboxSet, qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"));
}

} // namespace
} // namespace quillmere::task
