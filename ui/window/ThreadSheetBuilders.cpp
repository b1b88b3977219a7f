#include "ui/window/ThreadSheetBuilders.h"

#include "model/WorkspaceModel.h"
#include "ui/conversation/ThreadSheets.h"
#include "ui/conversation/logic/TaskConversationController.h"
#include "platform/session/LoginSession.h"
#include "platform/speech/PocketsphinxSpeech.h"
#include "platform/windows/WindowCapture.h"
#include "ui/task/sheets/TaskDraftText.h"
#include "ui/task/sheets/TaskProviderHandoff.h"
#include "ui/task/sheets/TaskWindowCaptureSheet.h"
#include "ui/task/tools/TaskComposerDictation.h"
#include "ui/task/tools/TaskConversationQuote.h"
#include "ui/task/tools/TaskConversationSearch.h"

#include <memory>

using quillmere::conversation::HandoffReview;
using quillmere::conversation::TaskConversationController;
using quillmere::conversation::ThreadSheets;
using quillmere::conversation::leastHandoffReview;
namespace rules = quillmere::conversation::rules;
using quillmere::conversation::threadSheets;
using quillmere::task::TaskComposerDictation;
using quillmere::task::TaskConversationQuote;
using quillmere::task::TaskConversationSearch;
using quillmere::task::TaskDraftText;
using quillmere::task::TaskProviderHandoff;
using quillmere::task::TaskWindowCaptureSheet;
using quillmere::task::WindowChooserDialog;

namespace quillmere::window {

using namespace quillmere;

void installThreadSheetBuilders()
{
    // One of each for the process: the X connection opens with the first capture.
    installThreadSheetBuilders({.speech =
                                    []() -> platform::SpeechRecognition & {
                                        static platform::PocketsphinxSpeech speech;
                                        return speech;
                                    },
                                .session = {},
                                .windows = []() -> platform::WindowCapture & {
                                    static platform::XcbWindowCapture windows;
                                    return windows;
                                },
                                .controls = {}});
}

void installThreadSheetBuilders(ComposerDevices devices)
{
    ThreadSheets &sheets = threadSheets();
    sheets.quote = [](WorkspaceModel &model, const WorkItem &task, const ConversationEvent &reply,
                      std::function<bool(const std::string &)> insert, std::function<void()>, QWidget *parent) {
        return new TaskConversationQuote(
            model, task, reply.id, QString::fromStdString(reply.title), QString::fromStdString(reply.text),
            [insert](const QString &quote) { return insert(quote.toStdString()); }, parent);
    };
    sheets.search = [](TaskConversationController &thread, std::function<void(const std::string &)>,
                       std::function<void()>, QWidget *parent) {
        return new TaskConversationSearch(thread.model(), thread.task(), parent);
    };
    sheets.handoff = [](WorkspaceModel &model, const WorkItem &task, const HandoffReview &review,
                        std::function<void()> submitted, std::function<void()> close, QWidget *parent) -> QWidget * {
        // The review names the run by id: its record and folder come from the snapshot.
        std::optional<AgentRun> source;
        if (model.store().workspace())
            for (const AgentRun &run : model.store().workspace()->agentRuns)
                if (run.id == review.runId)
                    source = run;
        if (!source)
            return leastHandoffReview(model, task, review, std::move(submitted), std::move(close), parent);
        return new TaskProviderHandoff(model,
                                       {.task = task,
                                        .source = *source,
                                        .folder = review.folder,
                                        .providers = review.providers,
                                        .models = review.models,
                                        .replies = review.replies},
                                       std::move(submitted), std::move(close), parent);
    };
    sheets.dictation = [devices](WorkspaceModel &, const WorkItem &, std::size_t availableLength,
                                 std::function<void(const std::string &)> insert, std::function<void()> close,
                                 QWidget *parent) -> QWidget * {
        return new TaskComposerDictation(
            devices.speech(), qsizetype(availableLength),
            [insert](const QString &text) { insert(text.toStdString()); }, std::move(close), parent, {},
            devices.session ? devices.session() : nullptr);
    };
    // The sheet adds nothing to the draft yet: its `insert` and room are for
    // the window's control labels.
    sheets.windowCapture = [devices](WorkspaceModel &model, const WorkItem &task, std::size_t availableLength,
                                     std::function<bool(const std::string &)> insert, std::function<void()> close,
                                     QWidget *parent) -> QWidget * {
        platform::WindowCapture &windows = devices.windows();
        auto *chooser = new WindowChooserDialog(windows);
        auto *sheet = new TaskWindowCaptureSheet(model, task.id, windows, *chooser, std::move(close), parent,
                                                 devices.controls ? devices.controls() : nullptr);
        // The sheet lets go of the chooser as it goes, so the chooser goes after it.
        chooser->setParent(sheet, chooser->windowFlags());
        // The control labels go into the draft once the screenshot is attached.
        sheet->setDraft(qsizetype(availableLength),
                        [insert = std::move(insert)](const QString &text) { insert(text.toStdString()); });
        if (platform::LoginSession *session = devices.session ? devices.session() : nullptr)
            sheet->followLoginSession(*session);
        return sheet;
    };
    sheets.draftText = [devices](WorkspaceModel &model, const WorkItem &task, const rules::TaskTextChoice &choice,
                                 std::function<bool(const std::string &)> insert, std::function<void()> close,
                                 QWidget *parent) -> QWidget * {
        auto *sheet = new TaskDraftText(
            model, task,
            {.agent = choice.agent,
             .model = choice.model,
             .modelTitle = choice.modelTitle ? std::optional(QString::fromStdString(*choice.modelTitle)) : std::nullopt,
             .effort = choice.effort,
             .insert = [insert](const QString &summary) { return insert(summary.toStdString()); },
             .close = std::move(close)},
            parent);
        if (platform::LoginSession *session = devices.session ? devices.session() : nullptr)
            sheet->followLoginSession(*session);
        return sheet;
    };
}

} // namespace quillmere::window
