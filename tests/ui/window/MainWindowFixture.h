#pragma once

#include "platform/apps/FileRevealer.h"
#include "tests/support/AgentRuns.h"
#include "tests/support/AppStyle.h"
#include "tests/support/Wait.h"
#include "tests/ui/window/WindowTestSupport.h"
#include "ui/conversation/ConversationComposer.h"
#include "ui/conversation/TaskConversationView.h"
#include "ui/conversation/TaskConversationWorkspace.h"
#include "ui/theme/FakeSystemAppearance.h"
#include "ui/window/MainWindow.h"
#include "ui/window/WindowRules.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace quillmere::test {

// What a shown window waits for before the test goes on: on screen, or on
// screen with the keyboard in it.
enum class WindowUntil { exposed, active };

// Shows `window` at `size` (its minimum when empty, the size it picks for
// itself when none) with the keyboard in it; true once it is as `until` asks.
[[nodiscard]] inline bool showMainWindow(window::MainWindow &window, std::optional<QSize> size = QSize(),
                                         WindowUntil until = WindowUntil::exposed)
{
    if (size)
        window.resize(size->isEmpty() ? window.minimumSize() : *size);
    window.show();
    window.activateWindow();
    return until == WindowUntil::active ? QTest::qWaitForWindowActive(&window) : QTest::qWaitForWindowExposed(&window);
}

// The window's services with `files` as the one file manager every view
// shows files in, as the application hands its own; the rest none.
inline window::WindowServices servicesShowingFilesIn(platform::FileRevealer &files)
{
    window::WindowServices services;
    services.composer.revealer = [&files]() -> platform::FileRevealer & { return files; };
    services.settings.revealer = &files;
    return services;
}

// The real main window over a workspace (`Live`: the fake service by
// default, or a pointer to a workspace the suite makes in its SetUp), in the
// app's style, on a system appearance the test sets. A suite derives from it,
// gives `live` its workspace, and opens the window in its SetUp.
template <class Live = FakeWorkspace, class Base = ::testing::Test> class MainWindowFixture : public Base
{
protected:
    using Until = WindowUntil;

    template <class... Args> explicit MainWindowFixture(Args &&...args) : live(std::forward<Args>(args)...) {}

    static void SetUpTestSuite() { useAppStyle(); }
    void TearDown() override
    {
        window.reset();
        if constexpr (kHeld)
            live.reset();
    }

    // The workspace's model, however the suite holds its workspace.
    WorkspaceModel &model() const
    {
        if constexpr (kHeld)
            return *live->model;
        else
            return *live.model;
    }

    // Makes the window and shows it as `showMainWindow` does.
    [[nodiscard]] bool openWindow(std::optional<QSize> size = QSize(), Until until = Until::exposed)
    {
        return showWindow(std::make_unique<window::MainWindow>(model(), &appearance), size, until);
    }
    // Shows a window the suite made itself (with its own devices, say), as
    // `openWindow` shows the one it makes.
    [[nodiscard]] bool showWindow(std::unique_ptr<window::MainWindow> made, std::optional<QSize> size = QSize(),
                                  Until until = Until::exposed)
    {
        window = std::move(made);
        return showMainWindow(*window, size, until);
    }
    // Runs the window's menu and toolbar commands as the app's controller does.
    void runCommandsAsTheApp()
    {
        QObject::connect(window.get(), &window::MainWindow::commandTriggered,
                         [this](window::WindowCommand command) { window::runWindowCommand(model(), command); });
    }

    // The task screen, when it shows.
    conversation::TaskConversationWorkspace *taskScreen() const
    {
        auto *screen = window->findChild<conversation::TaskConversationWorkspace *>();
        return screen && screen->isVisible() ? screen : nullptr;
    }
    // Opens the workspace's first task on the task screen, its thread read
    // and its composer ready for typing; null when it does not get there.
    conversation::TaskConversationWorkspace *openFirstTask()
    {
        model().select(model().store().workspace()->tasks.front());
        QApplication::processEvents();
        conversation::TaskConversationWorkspace *screen = taskScreen();
        if (!screen)
            return nullptr;
        live.answerThreadReads();
        conversation::ComposerTextField *field = screen->thread()->composer()->textField();
        return waitUntil([&] { return field->isEnabled(); }) ? screen : nullptr;
    }

    Live live;
    theme::FakeSystemAppearance appearance;
    std::unique_ptr<window::MainWindow> window;

private:
    static constexpr bool kHeld = requires(Live &held) { held->model; };
};

// A task as the fuller pages show it: a status, a key and notes.
inline WorkItem detailedTask(std::string id, std::string title, WorkStatus status, std::string notes)
{
    WorkItem t = task(std::move(id), std::move(title), "2026-03-01T09:00:00.000Z");
    t.status = status;
    t.taskKey = "QM-" + t.id;
    t.notes = std::move(notes);
    return t;
}

// `agent` at work on task `taskId` (run "r1", in `state`), with the agent
// connection ready; the run, for what else the test gives it.
inline AgentRun &addRun(Workspace &w, std::string taskId, Agent agent, std::string state)
{
    AgentRun &run = assignRun(w, agentRun("r1", std::move(taskId), std::move(state), agent));
    run.updatedAt = "2026-03-01T10:00:00.000Z";
    w.agentConnectionReady = true;
    return run;
}

// Run "r1" at work on task `taskId` in `folder`, its thread picked up; the
// run, for what else the test gives it.
inline AgentRun &addWorkingRun(Workspace &w, std::string taskId, std::string folder)
{
    AgentRun &run = assignRun(w, agentRun("r1", std::move(taskId), "working"));
    run.workingFolder = std::move(folder);
    run.threadId = "thread-1";
    run.pickedUpAt = "2026-12-14T10:08:00Z";
    return run;
}

} // namespace quillmere::test
