// The Settings sheet in the application's main window over the real
// workspace service: every section does what it says against the store,
// and every control is named and reachable by keyboard.
#include "pairwell/companion/cloud/RelayError.h"
#include "service/ServiceBundle.h"
#include "tests/support/Deadlines.h"
#include "tests/ui/window/MainWindowFixture.h"
#include "ui/companion/PhoneCompanionSettings.h"
#include "ui/companion/RelaySettingsSheet.h"
#include "ui/settings/AgentControls.h"
#include "ui/settings/AgentModelCatalogEditor.h"
#include "ui/settings/AgentSkillSection.h"
#include "ui/settings/AgentUsageLimitsButton.h"
#include "ui/settings/AppearanceSection.h"
#include "ui/settings/BackupSection.h"
#include "ui/settings/ConnectionIntroduction.h"
#include "ui/settings/ConnectionSetup.h"
#include "ui/settings/DailyBackupView.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/logic/ThemeChoiceState.h"
#include "ui/sheets/SheetChrome.h"
#include "ui/sheets/SheetOverlay.h"
#include "ui/theme/GlassToggle.h"
#include "ui/window/WorkspaceView.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <qcoro/qcorotimer.h>

#include <cmath>
#include <gmock/gmock.h>
#include <set>

using quillmere::settings::AgentControls;
using quillmere::settings::AgentModelCatalogEditor;
using quillmere::settings::AgentSkillSection;
using quillmere::settings::ConnectionIntroduction;
using quillmere::settings::ConnectionSetup;
using quillmere::settings::DailyBackupView;
using quillmere::settings::SettingsView;
using quillmere::settings::ThemeCard;
using quillmere::sheets::ConnectAgentPanel;
using quillmere::sheets::SheetOverlay;
using quillmere::theme::paletteOf;
using quillmere::window::MainWindow;

using namespace quillmere;
using namespace quillmere::test;

namespace {

// One variable set for the life of the fixture, then put back.
class ScopedVariable
{
public:
    ScopedVariable(const char *name, const QByteArray &value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedVariable()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

QString accessibleName(QWidget *widget)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->text(QAccessible::Name) : QString();
}

QString describe(QWidget *widget)
{
    return QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') + widget->objectName() + " \""
           + accessibleName(widget) + QLatin1Char('"');
}

QPushButton *buttonTitled(QWidget *root, const QString &text)
{
    for (QPushButton *button : root->findChildren<QPushButton *>())
        if (button->text() == text && button->isVisibleTo(root))
            return button;
    return nullptr;
}

// The main window on a fresh profile of the real service, agents' skills
// going to a home folder of the test's own and daily backups' timer to a
// user configuration with no systemd user manager behind it.
class SettingsWindow : public MainWindowFixture<std::unique_ptr<LiveWorkspace>>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        m_variables.push_back(std::make_unique<ScopedVariable>("HOME", m_home.path().toLocal8Bit()));
        m_variables.push_back(std::make_unique<ScopedVariable>(
            "XDG_CONFIG_HOME", QDir(m_home.path()).filePath(QStringLiteral(".config")).toLocal8Bit()));
        m_variables.push_back(std::make_unique<ScopedVariable>(
            "XDG_RUNTIME_DIR", QDir(m_home.path()).filePath(QStringLiteral("run")).toLocal8Bit()));
        live = std::make_unique<LiveWorkspace>();
        live->write<BoardResponse>(operation::createBoard, json::Value{{"name", "Garden"}});
        if (live->model->window().onboardingActive())
            live->model->window().finishOnboarding();
        ASSERT_TRUE(openWindow(QSize(1400, 1000), Until::active));
        runCommandsAsTheApp();
    }

    void TearDown() override
    {
        MainWindowFixture::TearDown();
        m_variables.clear();
    }

    // One call straight to the service, as the views' own calls go.
    json::Value call(const std::string &name, json::Value input = json::Value::object())
    {
        auto result = std::make_shared<std::optional<ServiceResult>>();
        live->model->store().service().enqueue(name, std::move(input), [result](ServiceResult r) { *result = std::move(r); });
        EXPECT_TRUE(waitUntil([&] { return result->has_value(); }, quillmere::test::kProcessAnswerMs)) << name;
        return result->has_value() ? std::move(**result).value() : json::Value();
    }

    SettingsView *openSettings()
    {
        QWidget *focus = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
        QTest::keySequence(focus, QKeySequence(QStringLiteral("Ctrl+,")));
        waitUntil([&] { return window->findChild<SettingsView *>() != nullptr; });
        SettingsView *settings = window->findChild<SettingsView *>();
        EXPECT_TRUE(live->model->window().sheet() && live->model->window().sheet()->is(WorkspaceSheet::Plain::settings));
        return settings;
    }

    // Switches the agent connection on from the agent controls and waits
    // until the connection setup shows it running.
    void connect(SettingsView *settings)
    {
        AgentControls *controls = settings->agentControls();
        ASSERT_TRUE(waitUntil([&] { return controls->connectionToggle()->isEnabled(); }));
        QTest::mouseClick(controls->connectionToggle(), Qt::LeftButton);
        ConnectionSetup *setup = settings->connectionSetup();
        ASSERT_TRUE(waitUntil([&] {
            return setup->state().connection() && setup->state().connection()->running && !setup->state().busy()
                   && live->model->store().workspace()->agentConnectionReady == true;
        })) << "the switch reaches the store and every view follows";
    }

    QString homePath() const { return m_home.path(); }

private:
    QTemporaryDir m_home;
    std::vector<std::unique_ptr<ScopedVariable>> m_variables;
};

} // namespace

TEST_F(SettingsWindow, EverySectionWorksAgainstTheStore)
{
    SettingsView *settings = openSettings();
    ASSERT_TRUE(settings);

    // The theme is stored, and the window takes it.
    ThemeCard *paper = settings->appearance()->card(pairwell::QuillmereTheme::paper);
    paper->setFocus();
    QTest::keyClick(paper, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return live->model->store().workspace()->theme == pairwell::QuillmereTheme::paper; }));

    // An export writes the whole workspace where the panel says.
    QTest::mouseClick(settings->backupSection()->exportButton(), Qt::LeftButton);
    auto *panel = settings->findChild<QFileDialog *>();
    ASSERT_TRUE(panel);
    const QString exported = QDir(homePath()).filePath(QStringLiteral("Exported.json"));
    panel->selectFile(exported);
    static_cast<QDialog *>(panel)->accept();
    ASSERT_TRUE(waitUntil([&] { return settings->isEnabled(); }));
    EXPECT_TRUE(settings->backupSection()->noteLine()->text().startsWith(QStringLiteral("Backup saved: ")))
        << settings->backupSection()->errorLine()->text().toStdString();
    QFile file(exported);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(json::Value::parse(file.readAll().toStdString())["format"], "quillmere-workspace");

    // The connection: on from the agent controls, tested, its STDIO
    // configuration copied.
    connect(settings);
    ConnectionSetup *setup = settings->connectionSetup();
    QTest::mouseClick(setup->testButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return setup->state().testResult().has_value(); }));
    EXPECT_TRUE(setup->errorLine()->isHidden());
    EXPECT_FALSE(setup->state().testResult()->failure) << *setup->state().testResult()->failure;
    if (!setup->advanced()->isVisibleTo(setup))
        QTest::mouseClick(setup->advancedToggle(), Qt::LeftButton);
    QPushButton *stdio = buttonTitled(setup, QStringLiteral("Copy STDIO JSON"));
    ASSERT_TRUE(stdio);
    QTest::mouseClick(stdio, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return setup->noteLine()->text() == QStringLiteral("Configuration copied."); }));
    const json::Value copied = json::Value::parse(QGuiApplication::clipboard()->text().toStdString());
    EXPECT_EQ(copied["mcpServers"]["quillmere"]["args"][0], "--mcp-stdio");

    // The skill goes into this test's home folder.
    AgentSkillSection *skills = setup->skillSection();
    ASSERT_TRUE(skills);
    ASSERT_TRUE(waitUntil([&] { return buttonTitled(skills, QStringLiteral("Install")) != nullptr; }));
    QTest::mouseClick(buttonTitled(skills, QStringLiteral("Install")), Qt::LeftButton);
    const QString skill = QDir(homePath()).filePath(QStringLiteral(".claude/skills/quillmere-mcp/SKILL.md"));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(skill); }));

    // Daily backups on, and one made now.
    DailyBackupView *daily = settings->dailyBackup();
    ASSERT_TRUE(waitUntil([&] { return daily->state().status().has_value() && daily->enabledToggle()->isEnabled(); }));
    QTest::mouseClick(daily->enabledToggle(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return call("native_daily_status").value("enabled", false); }));
    ASSERT_TRUE(waitUntil([&] { return daily->backUpNowButton()->isVisibleTo(daily) && daily->backUpNowButton()->isEnabled(); }));
    QTest::mouseClick(daily->backUpNowButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return call("native_daily_status").contains("lastBackupAt"); }));
    const QDir folder(QString::fromStdString(call("native_daily_status")["folder"].get<std::string>()));
    EXPECT_EQ(folder.entryList({QStringLiteral("Quillmere Daily Backup *.json")}, QDir::Files).size(), 1);

    // A renamed model is saved, and every list of models the service hands out carries it.
    QTest::mouseClick(settings->manageModelsButton(), Qt::LeftButton);
    SheetOverlay *overlay = SheetOverlay::of(settings);
    ASSERT_TRUE(overlay);
    auto *editor = qobject_cast<AgentModelCatalogEditor *>(overlay->top());
    ASSERT_TRUE(editor);
    ASSERT_TRUE(waitUntil([&] { return !editor->isBusy() && !editor->fields().empty(); }));
    QLineEdit *title = editor->fields().front().first;
    title->selectAll();
    QTest::keyClicks(title, QStringLiteral("Renamed by the walk"));
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return overlay->top() == settings; })) << "a stored save closes the editor";
    bool found = false;
    const json::Value catalog = call("get_agent_models");
    for (const auto &model : catalog["models"])
        found = found || model.value("title", "") == "Renamed by the walk";
    EXPECT_TRUE(found);
    // The Send sheet's choices come from the same catalog.
    const json::Value options =
        call("native_agent_options", {{"boardId", live->model->store().workspace()->boards.front().id}});
    found = false;
    for (const auto &model : options["agentModels"])
        found = found || model.value("title", "") == "Renamed by the walk";
    EXPECT_TRUE(found) << options.dump();
}

// Every control of the sheet has a name for the screen reader and is reached
// by Tab, in a window at its minimum size, where each one Tab reaches is
// scrolled into view.
TEST_F(SettingsWindow, EveryControlIsNamedAndReachedByTabAtTheMinimumSize)
{
    window->resize(window->minimumSizeHint().expandedTo(window->minimumSize()));
    QApplication::processEvents();
    SettingsView *settings = openSettings();
    ASSERT_TRUE(settings);
    connect(settings);
    ConnectionSetup *setup = settings->connectionSetup();
    if (!setup->advanced()->isVisibleTo(setup))
        QTest::mouseClick(setup->advancedToggle(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return setup->skillSection() && setup->skillSection()->isVisibleTo(setup); }));
    ASSERT_TRUE(waitUntil([&] { return settings->isEnabled() && !setup->state().busy(); }));
    QApplication::processEvents();

    const auto controls = [&] {
        std::vector<QWidget *> out;
        for (QWidget *w : settings->findChildren<QWidget *>())
            if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isVisibleTo(window.get()) && w->isEnabled()
                && !w->focusProxy())
                out.push_back(w);
        return out;
    };

    // Each client's instructions bring their own controls.
    for (auto client : {ConnectionSetup::Client::claudeCode, ConnectionSetup::Client::codex,
                        ConnectionSetup::Client::gemini, ConnectionSetup::Client::claude}) {
        QTest::mouseClick(setup->clientButton(client), Qt::LeftButton);
        QApplication::processEvents();
        for (QWidget *w : controls())
            EXPECT_FALSE(accessibleName(w).trimmed().isEmpty()) << "unnamed: " << describe(w).toStdString();
    }

    const auto all = controls();
    ASSERT_GT(all.size(), 20u);
    std::set<QWidget *> reached;
    all.front()->setFocus(Qt::TabFocusReason);
    for (std::size_t i = 0; i < 3 * all.size() && reached.size() < all.size(); ++i) {
        QWidget *focused = QApplication::focusWidget();
        ASSERT_TRUE(focused);
        if (settings->isAncestorOf(focused)) {
            if (reached.insert(focused).second) {
                EXPECT_FALSE(focused->visibleRegion().isEmpty())
                    << "scrolled out of view: " << describe(focused).toStdString();
            }
        }
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    for (QWidget *w : all)
        EXPECT_TRUE(reached.count(w)) << "Tab never reaches " << describe(w).toStdString();
    // The sheet fits the window.
    EXPECT_TRUE(window->rect().contains(
        settings->geometry().translated(settings->parentWidget()->mapTo(window.get(), QPoint()))));

    // What opens over the sheet is named too: the catalog editor and the limits popover.
    const auto unnamed = [&](QWidget *root) {
        QStringList out;
        for (QWidget *w : root->findChildren<QWidget *>())
            if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isVisibleTo(root) && !w->focusProxy()
                && accessibleName(w).trimmed().isEmpty())
                out << describe(w);
        return out.join(QStringLiteral(", ")).toStdString();
    };
    settings->editModels();
    auto *editor = qobject_cast<AgentModelCatalogEditor *>(SheetOverlay::of(settings)->top());
    ASSERT_TRUE(editor);
    ASSERT_TRUE(waitUntil([&] { return !editor->isBusy() && !editor->fields().empty(); }));
    EXPECT_EQ(unnamed(editor), "");
    EXPECT_TRUE(SheetOverlay::of(settings)->escape());
    ASSERT_TRUE(waitUntil([&] { return SheetOverlay::of(settings)->top() == settings; }));
    QTest::mouseClick(settings->limitsButton(), Qt::LeftButton);
    ASSERT_TRUE(settings->limitsButton()->popup());
    EXPECT_EQ(unnamed(settings->limitsButton()->popup()), "");
    settings->limitsButton()->popup()->close();

    // The guide, and the setup sheet it leads to.
    QTest::mouseClick(settings->guideButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return window->findChild<ConnectionIntroduction *>() != nullptr; }));
    auto *introduction = window->findChild<ConnectionIntroduction *>();
    EXPECT_EQ(unnamed(introduction), "");
    QTest::mouseClick(introduction->setUpButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        return live->model->window().sheet() && live->model->window().sheet()->is(WorkspaceSheet::Plain::connectionSetup)
               && window->findChild<ConnectAgentPanel *>() != nullptr;
    }));
    EXPECT_EQ(unnamed(window->findChild<ConnectAgentPanel *>()), "");

}

namespace {

// WCAG 2 contrast ratio of two opaque colours.
double contrast(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &c) {
        const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The button as drawn: its face a little inside its top edge, and the pixel
// of its label's right half that stands out most from that face (the brand
// mark sits left of the label).
double drawnLabelContrast(QPushButton *button)
{
    const QImage image = button->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    const QColor face = image.pixelColor(QPoint(qRound(button->width() / 2 * ratio), qRound(4 * ratio)));
    double best = 1;
    for (int x = qRound(button->width() / 2 * ratio); x < qRound((button->width() - 12) * ratio); ++x)
        for (int y = qRound(8 * ratio); y < qRound((button->height() - 8) * ratio); ++y)
            best = std::max(best, contrast(face, image.pixelColor(x, y)));
    return best;
}

} // namespace

// The chosen client reads as chosen and stays readable in every theme.
TEST_F(SettingsWindow, TheSelectedClientIsReadableInEveryTheme)
{
    SettingsView *settings = openSettings();
    ASSERT_TRUE(settings);
    connect(settings);
    ConnectionSetup *setup = settings->connectionSetup();
    for (const auto theme : {pairwell::QuillmereTheme::paper, pairwell::QuillmereTheme::light,
                             pairwell::QuillmereTheme::graphite}) {
        SCOPED_TRACE(json::textOf(theme));
        ThemeCard *card = settings->appearance()->card(theme);
        ASSERT_TRUE(waitUntil([&] {
            return settings->isEnabled() && !setup->state().busy() && !settings->appearance()->state().pendingTheme()
                   && card->isEnabled();
        }));
        card->setFocus();
        QTest::keyClick(card, Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&] { return live->model->store().workspace()->theme == theme; }));
        ASSERT_TRUE(waitUntil([&] { return paletteOf(setup).theme == theme; }));
        for (auto client : {ConnectionSetup::Client::codex, ConnectionSetup::Client::claude}) {
            QPushButton *chosen = setup->clientButton(client);
            QTest::mouseClick(chosen, Qt::LeftButton);
            ASSERT_TRUE(waitUntil([&] { return chosen->isChecked(); }));
            EXPECT_GE(drawnLabelContrast(chosen), 4.5) << chosen->text().toStdString();
        }
    }
}

// A copy says it happened on the button that asked for it, to the eye and to
// the screen reader, and the button reads as before a moment later.
TEST_F(SettingsWindow, CopyButtonsSayCopiedForAMoment)
{
    SettingsView *settings = openSettings();
    ASSERT_TRUE(settings);
    connect(settings);
    ConnectionSetup *setup = settings->connectionSetup();
    // The view stays disabled while an action of its own runs (the skill
    // section's load may follow the connection's start), and a click on it
    // then does nothing: click again once it takes clicks.
    QPushButton *codex = setup->clientButton(ConnectionSetup::Client::codex);
    ASSERT_TRUE(waitUntil([&] {
        if (!codex->isChecked() && settings->isEnabled())
            QTest::mouseClick(codex, Qt::LeftButton);
        return codex->isChecked();
    }));
    ASSERT_TRUE(waitUntil([&] {
        return setup->fieldRow("name") != nullptr && settings->isEnabled() && !setup->state().busy();
    }));
    auto *copy = setup->fieldRow("name")->findChild<QPushButton *>(QStringLiteral("fieldCopy"));
    ASSERT_TRUE(copy);
    ASSERT_TRUE(waitUntil([&] { return copy->isVisibleTo(settings); }));
    const QString label = accessibleName(copy);
    // By keyboard: the row may be scrolled out of the sheet's view. An action
    // of the view's own may disable it again meanwhile: press once it takes it.
    const auto press = [](QPushButton *button) {
        if (button->isEnabled()) {
            button->setFocus(Qt::TabFocusReason);
            QTest::keyClick(button, Qt::Key_Space);
        }
    };
    QElapsedTimer clock;
    ASSERT_TRUE(waitUntil([&] {
        clock.start();
        press(copy);
        return copy->text() == QStringLiteral("Copied");
    }));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "quillmere");
    EXPECT_EQ(copy->text().toStdString(), "Copied");
    EXPECT_EQ(accessibleName(copy).toStdString(), "Copied") << "what the screen reader hears";
    EXPECT_FALSE(copy->icon().isNull()) << "the check mark";
    // Only a floor: a loaded machine may serve the timer late, never early.
    ASSERT_TRUE(waitUntil([&] { return copy->text() == QStringLiteral("Copy"); }));
    EXPECT_GE(clock.elapsed(), 1400);
    EXPECT_EQ(accessibleName(copy).toStdString(), label.toStdString());
    EXPECT_TRUE(copy->icon().isNull());

    // A copy that waits for the service says so once the text is there.
    if (!setup->advanced()->isVisibleTo(setup))
        QTest::mouseClick(setup->advancedToggle(), Qt::LeftButton);
    QPushButton *stdio = buttonTitled(setup, QStringLiteral("Copy STDIO JSON"));
    ASSERT_TRUE(stdio);
    QGuiApplication::clipboard()->clear();
    ASSERT_TRUE(waitUntil([&] { return stdio->isEnabled(); }));
    press(stdio);
    ASSERT_TRUE(waitUntil([&] { return stdio->text() == QStringLiteral("Copied"); }));
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(QStringLiteral("mcpServers")));
    EXPECT_TRUE(waitUntil([&] { return stdio->text() == QStringLiteral("Copy STDIO JSON"); }));
}

// File panels open in Documents, not in the folder the app was started
// from, and then where the user last chose a file for the same purpose.
TEST_F(SettingsWindow, FilePanelsStartInDocumentsThenWhereTheLastChoiceWas)
{
    const QString documents = QDir(homePath()).filePath(QStringLiteral("Documents"));
    const QString backups = QDir(homePath()).filePath(QStringLiteral("Backups"));
    ASSERT_TRUE(QDir().mkpath(documents) && QDir().mkpath(backups));
    SettingsView *settings = openSettings();
    ASSERT_TRUE(settings);
    const auto exportPanel = [&]() -> QFileDialog * {
        if (!waitUntil([&] { return settings->isEnabled(); }))
            return nullptr;
        QTest::mouseClick(settings->backupSection()->exportButton(), Qt::LeftButton);
        return settings->findChild<QFileDialog *>();
    };
    QFileDialog *panel = exportPanel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->directory().absolutePath().toStdString(), documents.toStdString());
    panel->selectFile(QDir(backups).filePath(QStringLiteral("Exported.json")));
    static_cast<QDialog *>(panel)->accept();
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(QDir(backups).filePath(QStringLiteral("Exported.json"))); }));

    panel = exportPanel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->directory().absolutePath().toStdString(), backups.toStdString());
    static_cast<QDialog *>(panel)->reject();
    ASSERT_TRUE(waitUntil([&] { return settings->findChild<QFileDialog *>() == nullptr; }));

    // Another purpose keeps its own start.
    DailyBackupView *daily = settings->dailyBackup();
    ASSERT_TRUE(waitUntil([&] { return daily->state().status().has_value() && settings->isEnabled(); }));
    QTest::mouseClick(daily->enabledToggle(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        return daily->chooseFolderButton()->isVisibleTo(daily) && daily->chooseFolderButton()->isEnabled()
               && !daily->state().busy() && settings->isEnabled();
    }));
    QTest::mouseClick(daily->chooseFolderButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return settings->findChild<QFileDialog *>() != nullptr; }));
    panel = settings->findChild<QFileDialog *>();
    EXPECT_EQ(panel->directory().absolutePath().toStdString(), documents.toStdString());
    static_cast<QDialog *>(panel)->reject();
    EXPECT_TRUE(waitUntil([&] { return settings->findChild<QFileDialog *>() == nullptr && !daily->state().busy(); }));
}

// Where closing the window quits (no status area), the captions that promise
// otherwise say what happens, and follow the desktop when it changes.
TEST_F(SettingsWindow, CaptionsSayWhatClosingTheWindowDoes)
{
    const auto shownTexts = [&](QWidget *root) {
        QStringList texts;
        for (QLabel *label : root->findChildren<QLabel *>())
            if (label->isVisibleTo(root))
                texts << label->text();
        return texts.join(QLatin1Char('\n')).toStdString();
    };
    live->model->window().setClosingQuits(true);
    SettingsView *settings = openSettings();
    ASSERT_TRUE(settings);
    DailyBackupView *daily = settings->dailyBackup();
    ASSERT_TRUE(waitUntil([&] { return daily->state().status().has_value(); }));
    QApplication::processEvents();
    using testing::HasSubstr;
    using testing::Not;
    EXPECT_THAT(shownTexts(settings->connectionSetup()),
                HasSubstr("Connect an agent to your local boards and tasks. Quillmere quits when you close its "
                          "window: this desktop has no status area to keep it in."));
    EXPECT_THAT(shownTexts(daily), HasSubstr("Quillmere checks for today’s backup when it opens and while its window "
                                             "is open. This desktop has no status area, so closing the window quits "
                                             "Quillmere."));
    EXPECT_THAT(shownTexts(settings), Not(HasSubstr("when you close its window.")));

    live->model->window().setClosingQuits(false);
    EXPECT_THAT(shownTexts(settings->connectionSetup()),
                HasSubstr("Quillmere stays available when you close its window."));
    EXPECT_THAT(shownTexts(daily), HasSubstr("Quillmere checks for today’s backup when it opens and while it runs, "
                                             "including when its window is closed."));
}

namespace {

// A relay that is not set up and whose server never answers: each operation
// fails on the next turn of the event loop, as a refused connection does.
class UnreachableRelay final : public companion::RelayOperations
{
public:
    std::optional<companion::RelayStatus> status() const override { return std::nullopt; }
    QCoro::Task<> setUp(QString, QString, QString, QString) override { return fail(); }
    QCoro::Task<> moveRelay(QString, QString, QString, QString) override { return fail(); }
    QCoro::Task<> bindWorkspace() override { return fail(); }
    QCoro::Task<QString> addPhone(QString, QString) override
    {
        co_await fail();
        co_return QString();
    }
    QCoro::Task<std::vector<companion::RelayPhone>> listPhones(QString, QString) override
    {
        co_await fail();
        co_return {};
    }
    QCoro::Task<> removePhone(QString, QString, QString) override { return fail(); }
    QCoro::Task<> rotateKey() override { return fail(); }
    QCoro::Task<int> repair() override
    {
        co_await fail();
        co_return 0;
    }
    QCoro::Task<std::vector<companion::RelayCheckResult>> check(QString, QString) override
    {
        co_await fail();
        co_return {};
    }

private:
    static QCoro::Task<> fail()
    {
        QTimer next;
        next.setSingleShot(true);
        next.start(0);
        co_await next;
        throw pairwell::RelayError(pairwell::RelayError::networkFailure);
    }
};

} // namespace

// "Relay…"'s sheet over the real Settings in the real window: at the minimum
// size, in Graphite, by keyboard, it says what a relay is while none is set
// up, says it waits, says the failure in view, and Escape goes back to
// Settings. (The test's profile offers no relay of its own, so the sheet is
// opened on a relay that never answers; the real one's failures are the
// relay bridge test's.)
TEST_F(SettingsWindow, TheRelaySheetExplainsItselfAndSaysEveryFailureInView)
{
    window->resize(window->minimumSizeHint().expandedTo(window->minimumSize()));
    QApplication::processEvents();
    SettingsView *settings = openSettings();
    ASSERT_TRUE(settings);
    ThemeCard *graphite = settings->appearance()->card(pairwell::QuillmereTheme::graphite);
    ASSERT_TRUE(waitUntil([&] { return graphite->isEnabled(); }));
    graphite->setFocus();
    QTest::keyClick(graphite, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return paletteOf(settings).theme == pairwell::QuillmereTheme::graphite; }));

    UnreachableRelay relay;
    // Where the keyboard was when the sheet opened (this profile hides "Relay…").
    QWidget *before = settings->guideButton();
    before->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), before);
    auto *sheet = companion::RelaySettingsSheet::present(relay, settings->phoneSync());
    SheetOverlay *overlay = SheetOverlay::of(settings);
    ASSERT_TRUE(overlay);
    ASSERT_EQ(overlay->top(), sheet) << "a sheet over Settings, not a window of its own";
    EXPECT_EQ(overlay->depth(), 2);
    QApplication::processEvents();
    const QRect inWindow(sheet->mapTo(window.get(), QPoint()), sheet->size());
    EXPECT_TRUE(window->rect().contains(inWindow));
    EXPECT_TRUE(sheet->isAncestorOf(QApplication::focusWidget())) << "the keyboard is in the sheet";

    // The sheet and its text in the theme's colours.
    const theme::Palette palette = paletteOf(sheet);
    EXPECT_EQ(palette.theme, pairwell::QuillmereTheme::graphite);
    const QColor background = SheetOverlay::sheetBackground(palette);
    const QImage drawn = sheet->grab().toImage();
    EXPECT_EQ(drawn.pixelColor(QPoint(4, drawn.height() / 2)).rgb(), background.rgb());
    for (QLabel *label : {sheet->statusLine(), sheet->errorLine()})
        EXPECT_GE(contrast(label->palette().color(QPalette::WindowText), background), 4.5)
            << label->objectName().toStdString();
    ASSERT_TRUE(sheet->explanation()->isVisible());
    // The guide where the app's install keeps it, which the build tree mirrors.
    EXPECT_TRUE(sheet->explanation()->text().contains(ServiceBundle::forApplication().resources
                                                      + QStringLiteral("/docs/relay-setup.md")))
        << sheet->explanation()->text().toStdString();
    EXPECT_FALSE(sheet->explanation()->text().contains(QStringLiteral("source")));
    for (const char *doc : {"relay-setup.md", "relay-protocol.md"})
        EXPECT_TRUE(
            QFileInfo::exists(QStringLiteral(QUILLMERE_STAGE_DIR "/share/quillmere/docs/") + QLatin1String(doc)))
            << doc;
    EXPECT_EQ(sheet->statusLine()->text(), QStringLiteral("The relay is not set up."));

    // By keyboard, field to field and on to "Set Up".
    sheet->serverField()->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(sheet->serverField(), QStringLiteral("https://relay.example:6984"));
    for (QLineEdit *next : {sheet->pinField(), sheet->administratorField(), sheet->passwordField()}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), next);
        if (next != sheet->pinField())
            QTest::keyClicks(next, QStringLiteral("admin"));
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(sheet->errorLine()->isHidden()) << "Return presses nothing here";
    EXPECT_EQ(sheet->passwordField()->text(), QStringLiteral("admin"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), sheet->setUpButton());
    QTest::keyClick(sheet->setUpButton(), Qt::Key_Space);
    EXPECT_EQ(sheet->noteLine()->text(), QStringLiteral("Waiting for the relay server…")) << "at work, and says so";
    EXPECT_FALSE(sheet->noteLine()->visibleRegion().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !sheet->errorLine()->isHidden(); }));
    EXPECT_EQ(sheet->errorLine()->text(), QStringLiteral("The relay server couldn’t be reached."));
    EXPECT_FALSE(sheet->errorLine()->visibleRegion().isEmpty()) << "in view, below what scrolls";
    EXPECT_TRUE(window->rect().contains(
        QRect(sheet->errorLine()->mapTo(window.get(), QPoint()), sheet->errorLine()->size())));
    EXPECT_TRUE(sheet->noteLine()->isHidden());
    EXPECT_EQ(sheet->statusLine()->text(), QStringLiteral("The relay is not set up."));
    EXPECT_TRUE(sheet->passwordField()->text().isEmpty());

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return overlay->top() == settings; }));
    EXPECT_EQ(QApplication::focusWidget(), before) << "back where the user was";
}
