// Everything in the views that moves by itself, listed once: each one moves
// while the window lets it, comes to rest when the window asks for reduced
// motion, and stays at rest when made under that wish.
#include "tests/support/AgentRuns.h"
#include "tests/support/AppStyle.h"
#include "tests/ui/window/WindowTestSupport.h"
#include "ui/board/ColumnWell.h"
#include "ui/board/logic/BoardDrag.h"
#include "ui/task/PlanViewTabs.h"
#include "ui/task/details/AgentRunStatus.h"
#include "ui/theme/AgentThinkingText.h"
#include "ui/theme/Motion.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QProgressBar>
#include <QRegularExpression>

#include <functional>
#include <set>

#include <gtest/gtest.h>

using quillmere::board::BoardDrag;
using quillmere::board::ColumnWell;
using quillmere::task::AgentRunStatus;
using quillmere::theme::AgentThinkingText;
using quillmere::theme::applyReduceMotion;

using namespace quillmere;
using namespace quillmere::test;

namespace {

void settle()
{
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

bool runsAnAnimation(const QWidget *widget)
{
    for (const QAbstractAnimation *animation : widget->findChildren<QAbstractAnimation *>())
        if (animation->state() == QAbstractAnimation::Running)
            return true;
    return false;
}

// A task in progress whose agent works on it.
Workspace workingTask()
{
    WorkItem item = test::task("t1", "Fix the build");
    item.status = WorkStatus::working;
    Workspace w = test::workspace({item});
    assignRun(w, agentRun("run-1", "t1", "working"));
    return w;
}

struct Mover
{
    const char *what;
    // The files under ui/ that hold its motion.
    std::set<QString> sources;
    // Makes it under `root`, shown, and sets it going.
    std::function<QWidget *(QWidget *root)> start;
    std::function<bool(QWidget *)> moving;
};

} // namespace

TEST(Motion, EveryMoverRestsWhenTheWindowAsksForReducedMotion)
{
    useAppStyle();
    FakeWorkspace live(workingTask());
    live.model->window().setIsWorkspaceWindowActive(true);
    BoardDrag drag;
    const WorkItem working = live.model->store().workspace()->tasks.front();

    const Mover movers[] = {
        {"the plan editor's tab highlight",
         {QStringLiteral("task/PlanViewTabs.h"), QStringLiteral("task/PlanViewTabs.cpp")},
         [](QWidget *root) -> QWidget * {
             auto *tabs = new quillmere::task::PlanViewTabs(root);
             tabs->show();
             settle();
             tabs->setSelection(1);
             return tabs;
         },
         runsAnAnimation},
        {"a run's indicator",
         {QStringLiteral("task/details/AgentRunStatus.cpp")},
         [&](QWidget *root) -> QWidget * {
             auto *status = new AgentRunStatus(*live.model, live.model->store().workspace()->agentRuns.front(), 12, root);
             status->show();
             return status;
         },
         [](QWidget *status) { return static_cast<AgentRunStatus *>(status)->animates(); }},
        {"a working status's gleam",
         {QStringLiteral("theme/AgentThinkingText.cpp")},
         [](QWidget *root) -> QWidget * {
             auto *text = new AgentThinkingText(QStringLiteral("Working"), {}, root);
             text->show();
             return text;
         },
         [](QWidget *text) { return static_cast<AgentThinkingText *>(text)->nextRedraw().has_value(); }},
        {"a board column's working cards",
         {QStringLiteral("board/ColumnWell.h"), QStringLiteral("board/ColumnWell.cpp")},
         [&](QWidget *root) -> QWidget * {
             auto *well = new ColumnWell(WorkStatus::working, *live.model, drag, root, root);
             well->resize(300, 400);
             well->setTasks({&working});
             well->show();
             return well;
         },
         [](QWidget *well) { return static_cast<ColumnWell *>(well)->animating(); }},
        {"a busy bar",
         {QStringLiteral("theme/QuillmereStyle.cpp")},
         [](QWidget *root) -> QWidget * {
             auto *bar = new QProgressBar(root);
             bar->setRange(0, 0);
             bar->show();
             return bar;
         },
         runsAnAnimation},
    };

    for (const Mover &mover : movers) {
        SCOPED_TRACE(mover.what);
        QWidget window;
        window.resize(400, 300);
        window.show();
        QWidget *moving = mover.start(&window);
        settle();
        EXPECT_TRUE(mover.moving(moving)) << "it moves while the window lets it";
        applyReduceMotion(&window, true);
        settle();
        EXPECT_FALSE(mover.moving(moving)) << "it comes to rest when asked";
        QWidget *still = mover.start(&window);
        settle();
        EXPECT_FALSE(mover.moving(still)) << "one made under the wish never moves";
        applyReduceMotion(&window, false);
    }

    // Every animation in the views is one of the above: a new one joins the list.
    std::set<QString> listed;
    for (const Mover &mover : movers)
        listed.insert(mover.sources.begin(), mover.sources.end());
    static const QRegularExpression animation(
        QStringLiteral(R"(\b(QPropertyAnimation|QVariantAnimation|QTimeLine|QAbstractAnimation|QMovie)\b)"));
    const QString ui = QStringLiteral(QUILLMERE_UI_SOURCES);
    QDirIterator files(ui, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    int animated = 0;
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        if (!QString::fromUtf8(file.readAll()).contains(animation))
            continue;
        ++animated;
        const QString name = QDir(ui).relativeFilePath(file.fileName());
        EXPECT_TRUE(listed.count(name)) << name.toStdString() << " animates: list it here";
    }
    EXPECT_GT(animated, 0) << "the sources were read";
}
