// The task thread inside the real main window against the real service,
// with the fake agent on its PATH and the app's own sheet builders: the
// footer's "Mark Done" and "Hand off…" as a user reaches them, and the
// header's fit at every width the window allows.
#include "service/ops/Operations.h"
#include "tests/support/LiveWorkspace.h"
#include "tests/support/Screenshot.h"
#include "tests/support/fake-agent/FakeAgent.h"
#include "tests/ui/window/MainWindowFixture.h"
#include "tests/workspace-service/AgentScripts.h"
#include "ui/conversation/ConversationComposer.h"
#include "ui/conversation/TaskConversationView.h"
#include "ui/conversation/TaskConversationWorkspace.h"
#include "ui/conversation/TranscriptView.h"
#include "ui/conversation/logic/TaskConversationController.h"
#include "ui/task/details/PanelSheet.h"
#include "ui/task/sheets/TaskProviderHandoff.h"
#include "ui/theme/BoardDropdown.h"
#include "ui/theme/IconButton.h"
#include "ui/window/WorkspaceView.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include <algorithm>
#include <gtest/gtest.h>

using quillmere::conversation::ComposerDevices;
using quillmere::conversation::ComposerTextField;
using quillmere::conversation::TaskConversationView;
using quillmere::conversation::TaskConversationWorkspace;
using quillmere::task::TaskWorkTab;
using quillmere::conversation::ThreadSheets;
using quillmere::task::kTaskWorkTabs;
namespace rules = quillmere::conversation::rules;
using quillmere::task::TaskProviderHandoff;
using quillmere::window::MainWindow;

using namespace quillmere;
using namespace quillmere::test;
using namespace quillmere::workspace::test;

namespace {

class ThreadInWindow : public MainWindowFixture<std::unique_ptr<LiveWorkspace>>
{
protected:
    void SetUp() override
    {
        // Claude answers twice and finishes its turn.
        fake.script(then(claudeOpening("sess-1"), {claudeReply("m1", "The cache is stale."),
                                                   claudeReply("m2", "Clear it on start."),
                                                   claudeResult("Clear it on start."), {{"waitEof", true}}}),
                    "claude");
        fake.script(then(geminiOpening("sess-g"), {{{"waitEof", true}}}), "gemini");
        live = liveWorkspaceWith(fake.environment());
        live->write<json::Value>(operation::setAgentSettings, {{"defaultAgent", "claude-code"},
                                                               {"workingFolder", folder.path().toStdString()},
                                                               {"permissionMode", "manual"}});
        ASSERT_FALSE(run([](WorkspaceModel *m) -> QCoro::Task<> { co_await m->store().setConnection(true); }(live->model.get())));
        ASSERT_TRUE(waitUntil([&] { return rules::agentConnectionReady(&*live->model->store().workspace()); },
                              quillmere::test::kProcessAnswerMs));
        live->createTask("Make the cache fresh");
        const std::string board = live->model->store().workspace()->boards.front().id;
        task = live->write<ItemResponse>(operation::createTask, {{"boardId", board},
                                                                 {"title", "Fix the stale cache"},
                                                                 {"notes", ""},
                                                                 {"status", "To do"},
                                                                 {"priority", "High"},
                                                                 {"issueType", "Bug"}})
                   .task;
        ASSERT_TRUE(openWindow());
        live->model->select(task);
        ASSERT_TRUE(waitUntil([&] { return thread() && field()->isEnabled(); }, quillmere::test::kProcessAnswerMs));
    }

    TaskConversationWorkspace *screen() const { return window->findChild<TaskConversationWorkspace *>(); }
    TaskConversationView *thread() const
    {
        auto *s = screen();
        return s && s->isVisible() ? s->thread() : nullptr;
    }
    ComposerTextField *field() const { return thread()->composer()->textField(); }
    const WorkItem &current() const { return *live->find(task.id); }
    template <class T = QPushButton> T *control(const char *name) const
    {
        return window->findChild<T *>(QString::fromLatin1(name));
    }

    // Asks Claude from the composer and waits for its finished turn.
    void finishClaudesTurn()
    {
        field()->setFocus();
        QTest::keyClicks(field(), QStringLiteral("Why is the cache stale?"));
        QPushButton *send = thread()->composer()->sendButton();
        ASSERT_TRUE(waitUntil([&] { return send->isEnabled(); }));
        send->click();
        ASSERT_TRUE(waitUntil(
            [&] {
                const AgentRun *run = thread()->thread().latestRun();
                return run && run->state == "review" && thread()->thread().state().events.size() >= 2;
            },
            20000));
    }
    QMessageBox *shownAlert() const
    {
        for (QMessageBox *box : window->findChildren<QMessageBox *>())
            if (box->isVisible())
                return box;
        return nullptr;
    }
    // The alert on show, once it is.
    QMessageBox *alert() const
    {
        waitUntil([&] { return shownAlert() != nullptr; });
        return shownAlert();
    }
    static QAbstractButton *buttonOf(QMessageBox *box, const QString &text)
    {
        for (QAbstractButton *b : box->buttons())
            if (b->text() == text)
                return b;
        return nullptr;
    }

    FakeAgent fake;
    QTemporaryDir folder;
    WorkItem task;
};

// Nothing of `widget` is cut off by any of its ancestors up to the window.
bool shownWhole(const QWidget *widget)
{
    for (const QWidget *parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        if (!parent->rect().contains(QRect(widget->mapTo(parent, QPoint(0, 0)), widget->size())))
            return false;
        if (parent->isWindow())
            break;
    }
    return true;
}

// The value under a label of the sheet, as shown: none while the label is
// folded away.
QString fieldValue(QWidget *sheet, const QString &label)
{
    for (QLabel *title : sheet->findChildren<QLabel *>())
        if (title->text() == label && title->isVisible() && title->parentWidget())
            for (QLabel *value : title->parentWidget()->findChildren<QLabel *>())
                if (value != title)
                    return value->text();
    return {};
}

// The lines `label` takes at its width.
int linesOf(const QLabel *label)
{
    const QFontMetrics metrics(label->font());
    const QRect box = metrics.boundingRect(QRect(0, 0, label->contentsRect().width(), 100'000),
                                           Qt::TextWordWrap, label->text());
    return qRound(qreal(box.height()) / metrics.lineSpacing());
}

} // namespace

// A message sent and answered stays sent: quitting and opening the app again
// brings back an empty composer, not the message ready to go twice.
TEST_F(ThreadInWindow, ASentMessageDoesNotComeBackAsTheDraftAfterARelaunch)
{
    finishClaudesTurn();
    EXPECT_TRUE(field()->toPlainText().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !live->model->drafts().pending(task.id); }));

    window.reset();
    stopService(*live->model);
    live->model = stagedModel(live->profile);
    live->model->store().service().start(live->profile, false);
    ASSERT_TRUE(waitUntil([&] { return live->model->store().workspace().has_value(); }));
    ASSERT_TRUE(openWindow());
    live->model->select(current());
    ASSERT_TRUE(waitUntil([&] { return thread() && field()->isEnabled() && thread()->thread().state().hasLoadedDraft; },
                          10000));
    EXPECT_EQ(field()->toPlainText().toStdString(), "");
    EXPECT_FALSE(thread()->composer()->sendButton()->isEnabled());
}

TEST_F(ThreadInWindow, MarkDoneOnATaskAnAgentWorkedOnAsksFirst)
{
    finishClaudesTurn();
    QPushButton *markDone = control("taskMarkDone");
    ASSERT_TRUE(markDone && markDone->isVisible());

    // "Cancel" leaves the task as it was.
    markDone->click();
    QMessageBox *box = alert();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "Mark this task done?");
    EXPECT_EQ(box->informativeText(), "The agent hasn’t reported proof that the definition of done is met. "
                                      "Marking it done stops any active run.");
    ASSERT_TRUE(buttonOf(box, "Cancel") && buttonOf(box, "Mark Done"));
    keepScreenshot(box, QStringLiteral("conversation-mark-done.png"));
    buttonOf(box, "Cancel")->click();
    EXPECT_TRUE(waitUntil([&] { return !thread()->thread().state().confirmingDone; }));
    // A read answered after "Cancel": a write it made went before it.
    ASSERT_FALSE(run(live->model->store().refresh()));
    EXPECT_EQ(current().status, WorkStatus::working);

    // "Mark Done" marks it done.
    markDone->click();
    box = alert();
    ASSERT_TRUE(box);
    buttonOf(box, "Mark Done")->click();
    EXPECT_TRUE(waitUntil([&] { return current().status == WorkStatus::done; }, quillmere::test::kProcessAnswerMs));
    EXPECT_FALSE(shownAlert());
}

TEST_F(ThreadInWindow, TheHandOffSheetStartsTheOtherAgentWithTheChosenExcerptsAndModel)
{
    // A first reply too long for two lines of the sheet.
    QString longReply;
    for (int i = 0; i < 12; ++i)
        longReply += QStringLiteral("The cache keeps entries past their expiry date. ");
    longReply = longReply.trimmed();
    fake.script(then(claudeOpening("sess-1"), {claudeReply("m1", longReply.toStdString()),
                                               claudeReply("m2", "Clear it on start."),
                                               claudeResult("Clear it on start."), {{"waitEof", true}}}),
                "claude");
    finishClaudesTurn();
    QPushButton *handOff = control("reviewProviderHandoff");
    ASSERT_TRUE(waitUntil([&] { return handOff->isVisible() && handOff->isEnabled(); }));
    handOff->click();
    QPointer<TaskProviderHandoff> sheet;
    ASSERT_TRUE(waitUntil([&] { return (sheet = window->findChild<TaskProviderHandoff *>()) && sheet->isVisible(); }));

    // Everyone but Claude, each with its models from the service's catalogue.
    // The pickers are the app's own dropdowns, chosen from the keyboard.
    EXPECT_TRUE(sheet->findChildren<QComboBox *>().isEmpty());
    theme::BoardDropdown<Agent> *agents = sheet->agentChoice();
    ASSERT_EQ(agents->rows().size(), 2u);
    EXPECT_EQ(agents->rows()[0].label, "Codex");
    EXPECT_EQ(agents->rows()[1].label, "Gemini");
    EXPECT_TRUE(sheet->modelChoice()->isVisible());
    const auto pick = [](theme::BoardDropdownBase *dropdown, int down) {
        dropdown->setFocus(Qt::TabFocusReason);
        QTest::keyClick(dropdown, Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&] { return dropdown->isOpen(); }));
        for (int step = 0; step < down; ++step)
            QTest::keyClick(dropdown->popup(), Qt::Key_Down);
        QTest::keyClick(dropdown->popup(), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return !dropdown->isOpen(); }));
    };
    pick(agents, 1);
    EXPECT_EQ(agents->selection(), Agent::gemini);
    theme::BoardDropdown<std::string> *models = sheet->modelChoice();
    ASSERT_TRUE(models->isVisible());
    EXPECT_EQ(models->selection(), "");
    EXPECT_EQ(models->rows()[0].label, "Agent default");
    const auto &ids = models->choices();
    const auto pro = std::find(ids.begin(), ids.end(), "gemini-2.5-pro");
    ASSERT_NE(pro, ids.end());
    pick(models, int(pro - ids.begin()));
    EXPECT_EQ(models->selection(), "gemini-2.5-pro");

    // The working folder goes along, and the task's fields, folded away
    // until the user opens them.
    EXPECT_EQ(fieldValue(sheet, "Working folder"), folder.path());
    QAbstractButton *details = sheet->taskDetailsToggle();
    EXPECT_EQ(details->accessibleDescription(), "Collapsed");
    EXPECT_TRUE(fieldValue(sheet, "Issue type").isEmpty());
    details->click();
    EXPECT_EQ(details->accessibleDescription(), "Expanded");
    EXPECT_EQ(fieldValue(sheet, "Issue type"), "Bug");
    EXPECT_EQ(fieldValue(sheet, "Priority"), "High");
    EXPECT_EQ(fieldValue(sheet, "Notes"), "No notes");

    // Newest first, each excerpt held to two lines until it is opened, and
    // only one open at a time.
    ASSERT_EQ(sheet->excerpts().size(), 2);
    ASSERT_EQ(sheet->expandButtons().size(), 2);
    QLabel *longExcerpt = sheet->excerpts()[1];
    QAbstractButton *expandLong = sheet->expandButtons()[1];
    EXPECT_EQ(linesOf(longExcerpt), 2);
    EXPECT_NE(longExcerpt->text(), longReply);
    EXPECT_EQ(expandLong->accessibleName(), "Show exact excerpt");
    expandLong->click();
    EXPECT_EQ(longExcerpt->text(), longReply);
    EXPECT_GT(linesOf(longExcerpt), 2);
    EXPECT_EQ(expandLong->accessibleName(), "Collapse excerpt");
    sheet->expandButtons()[0]->click();
    EXPECT_EQ(linesOf(longExcerpt), 2) << "opening another folds this one";
    EXPECT_EQ(expandLong->accessibleName(), "Show exact excerpt");
    EXPECT_EQ(sheet->expandButtons()[0]->accessibleName(), "Collapse excerpt");

    // The picks are symbols, said to the screen reader with their state.
    ASSERT_EQ(sheet->replyToggles().size(), 2);
    for (QAbstractButton *toggle : sheet->replyToggles()) {
        EXPECT_TRUE(toggle->text().isEmpty()) << "no glyph for an icon";
        EXPECT_EQ(toggle->accessibleName(), "Include excerpt from Claude");
        EXPECT_EQ(toggle->accessibleDescription(), "Unselected");
        toggle->click();
        EXPECT_EQ(toggle->accessibleDescription(), "Selected");
    }
    EXPECT_EQ(sheet->countText(), "2 selected");
    QTest::keyClicks(sheet->messageField(), QStringLiteral("Please take over"));
    EXPECT_EQ(sheet->startButton()->text(), "Start with Gemini");
    for (QWidget *control : {static_cast<QWidget *>(agents), static_cast<QWidget *>(models),
                             static_cast<QWidget *>(sheet->cancelButton()), static_cast<QWidget *>(sheet->startButton())})
        EXPECT_TRUE(shownWhole(control)) << control->objectName().toStdString() << " inside the minimum window";
    keepScreenshot(window.get(), QStringLiteral("provider-handoff.png"));

    sheet->startButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !sheet || !sheet->isVisible(); }, quillmere::test::kProcessAnswerMs))
        << (sheet ? sheet->errorText().toStdString() : "");
    ASSERT_TRUE(waitUntil([&] {
        const AgentRun *run = thread()->thread().latestRun();
        return run && run->agent == Agent::gemini;
    }, 10000));
    const AgentRun handed = *thread()->thread().latestRun();
    EXPECT_EQ(handed.model, "gemini-2.5-pro");
    ASSERT_TRUE(handed.handoff);
    EXPECT_EQ(handed.handoff->previousAgent, "claude-code");
}

// A folder's name and a model's title come from outside the app: they show
// as they are, never as markup, a shortcut key or control characters at work.
TEST_F(ThreadInWindow, AFolderNameAndAModelTitleShowAsTheyAre)
{
    const QString name = QStringLiteral("<b>R&D");
    ASSERT_TRUE(QDir(folder.path()).mkdir(name));
    live->write<json::Value>(operation::setAgentSettings,
                             {{"defaultAgent", "claude-code"},
                              {"workingFolder", (folder.path() + QLatin1Char('/') + name).toStdString()},
                              {"permissionMode", "manual"}});
    live->write<json::Value>(operation::setAgentModels,
                             {{"expectedCatalogRevision", 0},
                              {"overrides", json::Value::array({{{"agent", "claude-code"},
                                                                  {"id", "house-model"},
                                                                  {"title", "Fast\x1b[31m \u202Eledom"},
                                                                  {"hidden", false}}})}});
    // A task opened now reads the new options.
    const WorkItem other = live->createTask("Read the folder");
    live->model->select(other);
    ASSERT_TRUE(waitUntil([&] { return thread() && thread()->thread().task().id == other.id; }));
    // The composer's pickers are the app's own dropdowns, as the Send sheet's are.
    theme::BoardDropdown<std::string> *models = thread()->composer()->modelPicker();
    EXPECT_TRUE(thread()->composer()->findChildren<QComboBox *>().isEmpty());
    const auto house = [&] {
        const auto &choices = models->choices();
        return std::find(choices.begin(), choices.end(), "house-model") - choices.begin();
    };
    ASSERT_TRUE(waitUntil([&] { return std::size_t(house()) < models->choices().size(); }));
    EXPECT_EQ(models->rows()[std::size_t(house())].label.toStdString(), "Fast␛[31m ledom");
    EXPECT_EQ(models->accessibleName(), "Model");

    QPushButton *chip = thread()->composer()->sharedFolderButton();
    ASSERT_TRUE(waitUntil([&] { return chip->isVisible() && chip->accessibleName().endsWith(name); }));
    EXPECT_TRUE(QKeySequence::mnemonic(chip->text()).isEmpty()) << "the name makes no shortcut";
    EXPECT_EQ(QString(chip->text()).replace(QStringLiteral("&&"), QStringLiteral("&")), name);
    const QString tip = control("taskOpenInEditor")->toolTip();
    QTextDocument shown;
    if (Qt::mightBeRichText(tip))
        shown.setHtml(tip);
    else
        shown.setPlainText(tip);
    EXPECT_TRUE(shown.toPlainText().contains(name)) << tip.toStdString();
}

// "Open in editor" hands the task's folder to the first code editor
// installed, through gio; with none installed, Files shows the folder.
TEST_F(ThreadInWindow, OpenInEditorOpensTheTasksFolderInTheEditorElseInFiles)
{
    struct Case
    {
        const char *name;
        const char *entry; // none: no editor's desktop file
        bool editorInstalled;
    };
    for (const Case &c : {Case{"an editor installed", "Exec=code %F\n", true}, Case{"no editor", nullptr, false},
                          Case{"an editor whose program is gone", "TryExec=gone-code\nExec=gone-code %F\n", false}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir applications;
        const QString entry = applications.filePath(QStringLiteral("code.desktop"));
        if (c.entry) {
            QFile file(entry);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray("[Desktop Entry]\nType=Application\nName=Visual Studio Code\n") + c.entry);
        }
        std::vector<QStringList> started;
        platform::FakeFileRevealer revealer;
        ComposerDevices devices;
        devices.editor = [&] {
            return platform::TaskEditor::Environment{
                .applicationFolders = {applications.path()},
                .messagesLocale = QStringLiteral("en_US"),
                .findExecutable =
                    [](const QString &name) { return name == "gio" ? QStringLiteral("/usr/bin/gio") : QString(); },
                .startDetached =
                    [&](const QString &program, const QStringList &arguments) {
                        started.push_back(QStringList{program} + arguments);
                        return true;
                    }};
        };
        devices.revealer = [&]() -> platform::FileRevealer & { return revealer; };
        ASSERT_TRUE(showWindow(std::make_unique<MainWindow>(
            *live->model, &appearance, window::WindowServices{.composer = std::move(devices), .settings = {}})));
        live->model->select(task);
        ASSERT_TRUE(waitUntil([&] { return thread() && field()->isEnabled(); }, quillmere::test::kProcessAnswerMs));

        QPushButton *open = control("taskOpenInEditor");
        ASSERT_TRUE(open && open->isVisible());
        EXPECT_EQ(open->toolTip().contains(QStringLiteral("Visual Studio Code")), c.editorInstalled)
            << open->toolTip().toStdString();
        open->setFocus(Qt::TabFocusReason);
        QTest::keyClick(open, Qt::Key_Space);
        if (c.editorInstalled) {
            EXPECT_EQ(started, (std::vector<QStringList>{
                                   {"/usr/bin/gio", "launch", QFileInfo(entry).absoluteFilePath(), folder.path()}}));
            EXPECT_TRUE(revealer.revealed.empty());
        } else {
            EXPECT_TRUE(started.empty());
            EXPECT_EQ(revealer.revealed, std::vector<QString>{folder.path()});
        }
        // The fakes go with this case.
        window.reset();
    }
}

// From the minimum size up to a wide one, with the work pane open on a wide
// tab and closed: the header's title elides, no button is narrower than its
// text or icon, nothing is cut off, and every action of the header is
// reachable, on the header or in its overflow menu. The composer is at most
// 760 wide, centred like the transcript. The work pane shows its five tabs
// whole.
TEST_F(ThreadInWindow, TheThreadFitsEveryWidthWithTheWorkPaneOpenOrClosed)
{
    finishClaudesTurn();
    const QStringList actions{"Board", "Thread", "Activity", "Search this task", "Copy task link"};
    struct Case
    {
        QSize size;
        bool pane;
        const char *picture;
    };
    std::vector<Case> cases;
    for (int width = 980; width <= 1480; width += 50)
        for (const bool pane : {true, false})
            cases.push_back({{width, width == 980 ? 640 : 900}, pane, nullptr});
    cases[0].picture = "task-header-minimum-pane.png";
    cases[cases.size() - 2].picture = "task-header-wide-pane.png";
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.size.width()) + (c.pane ? " with the pane" : " without the pane"));
        window->resize(c.size);
        if (screen()->settings().showsInspector != c.pane)
            screen()->shortcut(TaskWorkTab::changes);
        // A resize sets off a chain of layouts (a new fit, new margins): each
        // pass handles what the one before posted, however slow the machine.
        for (int pass = 0; pass < 10; ++pass)
            QApplication::processEvents();
        ASSERT_EQ(screen()->workPane()->isVisible(), c.pane);
        QWidget *header = thread()->header();
        ASSERT_TRUE(shownWhole(header));

        QStringList reached;
        for (QAbstractButton *button : header->findChildren<QAbstractButton *>()) {
            if (!button->isVisible())
                continue;
            SCOPED_TRACE(button->accessibleName().toStdString());
            EXPECT_GE(button->width(), button->sizeHint().width()) << "narrower than its text or icon";
            EXPECT_TRUE(shownWhole(button));
            EXPECT_FALSE(button->accessibleName().isEmpty());
            EXPECT_TRUE(!button->text().isEmpty() || !button->toolTip().isEmpty()) << "an icon says what it does";
            reached << button->accessibleName();
        }
        QAction *searchInMenu = nullptr;
        if (QMenu *more = thread()->headerOverflow())
            for (QAction *action : more->actions())
                if (action->isVisible()) {
                    reached << action->text();
                    if (action->text() == "Search this task")
                        searchInMenu = action;
                }
        for (const QString &action : actions)
            EXPECT_TRUE(reached.contains(action)) << action.toStdString() << " is reachable";
        EXPECT_TRUE(reached.contains(c.pane ? "Hide work pane" : "Show work pane"));
        if (searchInMenu) {
            searchInMenu->trigger();
            ASSERT_TRUE(waitUntil([&] { return thread()->searchPopover() && thread()->searchPopover()->isVisible(); }))
                << "the menu's search opens the search";
            thread()->searchPopover()->close();
        }

        QLabel *title = thread()->findChild<QLabel *>("taskConversationTitle");
        ASSERT_TRUE(title && title->isVisible());
        EXPECT_TRUE(shownWhole(title));
        EXPECT_LE(title->fontMetrics().horizontalAdvance(title->text()), title->width()) << "elided, not cut";
        EXPECT_EQ(title->accessibleName(), "Fix the stale cache");

        const auto centre = [&](const QWidget *w) { return w->mapTo(window.get(), w->rect().center()).x(); };
        EXPECT_LE(field()->width(), 760);
        EXPECT_NEAR(centre(field()), centre(thread()), 1) << "centred";

        if (c.pane) {
            for (const auto &[tab, text] : kTaskWorkTabs) {
                QAbstractButton *button = screen()->workPane()->tabButton(tab);
                SCOPED_TRACE(std::string(text));
                EXPECT_GE(button->width(), button->sizeHint().width()) << "every tab at its whole width";
                EXPECT_TRUE(shownWhole(button));
            }
        }
        if (c.picture)
            keepScreenshot(window.get(), QString::fromLatin1(c.picture));
    }
}

TEST_F(ThreadInWindow, TheTranscriptAndTheActivityScrollWithTheAppsThemedBars)
{
    const auto arrowless = [](QScrollBar *bar) {
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = bar->orientation();
        option.maximum = 100;
        option.pageStep = 10;
        option.subControls = QStyle::SC_All;
        return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddLine, bar).isEmpty();
    };
    EXPECT_TRUE(arrowless(thread()->transcript()->verticalScrollBar()));
    control("taskActivityTab")->click();
    ASSERT_TRUE(waitUntil([&] { return thread()->activityPane()->isVisible(); }));
    auto *activity = qobject_cast<QAbstractScrollArea *>(thread()->activityPane());
    ASSERT_NE(activity, nullptr);
    EXPECT_TRUE(arrowless(activity->verticalScrollBar()));
}
