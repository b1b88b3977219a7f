#include "platform/ondevice/LocalServerModel.h"
#include "platform/ondevice/ScriptedOnDeviceModel.h"
#include "tests/support/FakeModelServer.h"
#include "tests/support/TestEnvironment.h"
#include "tests/ui/task/TaskTestSupport.h"
#include "ui/task/logic/PlanEditorModel.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

using quillmere::task::PlanEditorModel;

using namespace quillmere;
using task::PlanEditorModel;
namespace json = pairwell::json;

namespace {

class SaveFailed : public pairwell::Error
{
public:
    std::string description() const override { return "The task changed."; }
};

// An editor over a scripted model, a hand-fired timer and recorded callbacks.
struct Editor
{
    ondevice::ScriptedOnDeviceModel model;
    std::vector<std::optional<std::string>> persisted;
    std::vector<std::string> saved;
    bool saveFails = false;
    task::ManualDraftTimer *timer = nullptr;
    std::unique_ptr<PlanEditorModel> editor;
    int dismissals = 0;

    explicit Editor(task::PlanEditorInputs inputs = {.markdown = "# Saved",
                                                     .draft = std::nullopt,
                                                     .proposal = std::nullopt,
                                                     .reference = "ab-12",
                                                     .context = "Task: ship"})
    {
        auto manual = std::make_unique<task::ManualDraftTimer>();
        timer = manual.get();
        editor = std::make_unique<PlanEditorModel>(
            std::move(inputs),
            [this](std::string markdown) -> QCoro::Task<void> {
                if (saveFails)
                    throw SaveFailed();
                saved.push_back(std::move(markdown));
                co_return;
            },
            [this](std::optional<std::string> draft) { persisted.push_back(std::move(draft)); }, model,
            std::move(manual));
        QObject::connect(editor.get(), &PlanEditorModel::dismissRequested, [this] { ++dismissals; });
    }
    PlanEditorModel &operator*() { return *editor; }
    PlanEditorModel *operator->() { return editor.get(); }
};

using Persisted = std::vector<std::optional<std::string>>;

} // namespace

TEST(PlanEditorPersistence, OneCallPerPauseAndOneRescueWhateverCloses)
{
    Editor e;
    EXPECT_EQ(e->closeTitle(), "Close");
    EXPECT_FALSE(e->canSave());
    for (const char *text : {"# S", "# Sa", "# Saved!"})
        e->setDraft(text);
    EXPECT_EQ(e.timer->starts(), 3);
    EXPECT_EQ(e.timer->interval(), PlanEditorModel::kPersistDelay);
    EXPECT_TRUE(e.persisted.empty());
    e.timer->fire();
    EXPECT_EQ(e.persisted, (Persisted{"# Saved!"}));
    EXPECT_EQ(e->closeTitle(), "Cancel");
    e->setDraft("# Saved");
    e.timer->fire();
    EXPECT_EQ(e.persisted, (Persisted{"# Saved!", std::nullopt})) << "back to the saved text forgets the draft";

    // Cancel while a wait is pending: only the forgetting call follows.
    Editor cancelled;
    cancelled->setDraft("typed");
    cancelled->close();
    cancelled.timer->fire();
    EXPECT_EQ(cancelled.persisted, (Persisted{std::nullopt}));
    EXPECT_EQ(cancelled.dismissals, 1);
    cancelled.editor.reset();
    EXPECT_EQ(cancelled.persisted, (Persisted{std::nullopt})) << "no rescue after closing on purpose";

    // Torn down from outside: the draft is rescued once, hidden then destroyed.
    Editor torn;
    torn->setDraft("half a thought");
    torn->leave();
    torn->leave();
    torn.editor.reset();
    EXPECT_EQ(torn.persisted, (Persisted{"half a thought"}));
    Editor clean;
    clean.editor.reset();
    EXPECT_EQ(clean.persisted, (Persisted{std::nullopt}));
}

TEST(PlanEditorSaving, ValidatesSavesAndStaysOpenOnFailure)
{
    Editor e({.markdown = "old", .draft = std::string(100'001, 'a'), .proposal = std::nullopt, .reference = "", .context = ""});
    EXPECT_EQ(e->closeTitle(), "Cancel") << "a remembered draft opens dirty";
    EXPECT_EQ(e->title(), "Task-plan.md");
    ASSERT_TRUE(e->canSave());
    quillmere::test::run(e->save());
    EXPECT_EQ(e->error(), "Choose a UTF-8 Markdown file with no more than 100,000 characters.");
    EXPECT_TRUE(e.saved.empty());
    EXPECT_FALSE(e->saving());

    e->setDraft(std::string(100'000, 'a'));
    e.saveFails = true;
    quillmere::test::run(e->save());
    EXPECT_EQ(e->error(), "The task changed.");
    EXPECT_TRUE(e->canSave());
    EXPECT_EQ(e.dismissals, 0);
    EXPECT_TRUE(e.persisted.empty()) << "the save path leaves the remembered draft alone";

    e.saveFails = false;
    quillmere::test::run(e->save());
    EXPECT_EQ(e.saved, std::vector<std::string>{std::string(100'000, 'a')});
    EXPECT_EQ(e.persisted, (Persisted{std::nullopt}));
    EXPECT_EQ(e.dismissals, 1);
    e.editor.reset();
    EXPECT_EQ(e.persisted, (Persisted{std::nullopt}));
}

TEST(PlanEditorRevision, SuggestsAppliesUndoesAndGuardsStaleEdits)
{
    Editor e;
    EXPECT_EQ(e->reviseTitle(), "Revise plan");
    e->setInstruction("  Add tests  ");
    e.model.answer(json::Value{{"markdown", "# Better"}});
    e->reviseOrDraft();
    ASSERT_TRUE(tasktest::waitUntil([&] { return !e->generating(); }));
    EXPECT_NE(e.model.calls().at(0).prompt.find("Editing request:   Add tests  \n"), std::string::npos);
    EXPECT_EQ(e->candidate(), "# Better");
    EXPECT_FALSE(e->canSave()) << "a waiting suggestion blocks Save";
    e->applyCandidate();
    EXPECT_EQ(e->draft(), "# Better");
    EXPECT_EQ(e->beforeAI(), "# Saved");
    e->setDraft("# Better, typed");
    e->undoAI();
    EXPECT_EQ(e->draft(), "# Saved");
    EXPECT_FALSE(e->beforeAI());

    // The draft changes while the model works: the answer is dropped.
    e->setInstruction(" \n ");
    e.model.hold(json::Value{{"markdown", "# Stale"}});
    e->reviseOrDraft();
    ASSERT_TRUE(tasktest::waitUntil([&] { return e.model.waiting() == 1; }));
    EXPECT_NE(e.model.calls().at(1).prompt.find(PlanEditorModel::kDraftInstruction), std::string::npos);
    EXPECT_FALSE(e->canSave());
    e->setDraft("# Saved.");
    e.model.release();
    ASSERT_TRUE(tasktest::waitUntil([&] { return !e->generating(); }));
    EXPECT_EQ(e->error(), PlanEditorModel::kStaleEdit);
    EXPECT_FALSE(e->candidate());
    EXPECT_TRUE(e->canSave());

    // Stop: the running state lasts until the model call ends; nothing shows.
    for (const bool answersAnyway : {false, true}) {
        e.model.hold(json::Value{{"markdown", "# Late"}}, answersAnyway);
        e->proofread();
        ASSERT_TRUE(tasktest::waitUntil([&] { return e.model.waiting() == 1; }));
        EXPECT_FALSE(e->error()) << "a new run clears the error line";
        e->stop();
        EXPECT_TRUE(e->generating());
        ASSERT_TRUE(tasktest::waitUntil([&] { return !e->generating(); }));
        EXPECT_FALSE(e->candidate());
        EXPECT_FALSE(e->error());
    }
    EXPECT_EQ(e.model.unexpectedCalls(), 0);
}

TEST(PlanEditorRevision, ProposalAndUnavailableModel)
{
    Editor e({.markdown = "", .draft = std::nullopt, .proposal = "# Proposed", .reference = "T-1", .context = ""});
    e.model.modelAvailability = ondevice::Availability::notEligible;
    EXPECT_EQ(e->unavailableReason(), "On-device model drafting is unavailable on this device.");
    EXPECT_EQ(e->reviseTitle(), "Draft plan");
    EXPECT_FALSE(e->canProofread());
    e->reviseOrDraft();
    EXPECT_FALSE(e->generating());
    EXPECT_TRUE(e.model.calls().empty());
    e->applyCandidate(); // a waiting proposal can still be applied
    EXPECT_EQ(e->draft(), "# Proposed");
    EXPECT_TRUE(e->canSave());
}

TEST(PlanEditorFiles, ImportReadsBoundedAndExportWritesAtomically)
{
    const QString folder = quillmere::test::sandboxHome() + QStringLiteral("/plan-files");
    QDir().mkpath(folder);
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile file(folder + "/" + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    Editor e({.markdown = "# Saved", .draft = std::nullopt, .proposal = "# Waiting", .reference = "ab-12", .context = ""});
    e->importFile(write("big.md", QByteArray(400'001, 'a')));
    EXPECT_EQ(e->error(), "Choose a UTF-8 Markdown file with no more than 100,000 characters.");
    EXPECT_EQ(e->draft(), "# Saved");
    // A device without end: only 400,001 bytes are ever read.
    e->importFile(QStringLiteral("/dev/zero"));
    EXPECT_EQ(e->error(), "Choose a UTF-8 Markdown file with no more than 100,000 characters.");
    e->importFile(write("ok.md", "# Imported\r\n"));
    EXPECT_EQ(e->draft(), "# Imported\r\n");
    EXPECT_FALSE(e->candidate()) << "an import drops the waiting suggestion";
    EXPECT_EQ(e->error(), "Choose a UTF-8 Markdown file with no more than 100,000 characters.")
        << "a later success leaves an earlier sentence";
    e->importFile(folder + "/missing.md");
    EXPECT_TRUE(e->error() && !e->error()->empty());

    e->exportFile(folder + "/" + e->title());
    QFile exported(folder + "/AB-12-plan.md");
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    EXPECT_EQ(exported.readAll(), QByteArray("# Imported\r\n"));
    e->setDraft(std::string("a\0b", 3));
    e->exportFile(folder + "/nul.md");
    EXPECT_FALSE(QFile::exists(folder + "/nul.md"));
}

// The editor asks the model for its state only when it draws: one opened
// before the local server's first probe answered hears of the answer.
TEST(PlanEditorAvailability, AnEditorOpenedBeforeTheFirstProbeOffersTheModelOnceItAnswers)
{
    test::FakeModelServer server;
    ondevice::LocalServerModel model(server.base(), std::nullopt);
    PlanEditorModel editor({.markdown = "# Saved",
                            .draft = std::nullopt,
                            .proposal = std::nullopt,
                            .reference = "ab-12",
                            .context = "Task: ship"},
                           [](std::string) -> QCoro::Task<void> { co_return; }, {}, model,
                           std::make_unique<task::ManualDraftTimer>());
    EXPECT_EQ(editor.unavailableReason(), "On-device model drafting is unavailable on this device.");
    QSignalSpy changed(&editor, &PlanEditorModel::changed);
    ASSERT_TRUE(changed.wait(10000));
    EXPECT_EQ(editor.unavailableReason(), std::nullopt);
}
