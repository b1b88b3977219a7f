#include "ui/conversation/ThreadSheets.h"

#include "model/WorkspaceModel.h"
#include "platform/session/LoginSession.h"
#include "platform/speech/Speech.h"
#include "platform/windows/WindowCapture.h"
#include "ui/agenttools/TaskAgentActions.h"
#include "ui/agenttools/TaskCodexGoal.h"
#include "ui/conversation/logic/TaskConversationController.h"
#include "ui/council/TaskAgentCouncilSheet.h"
#include "ui/task/sheets/TaskDraftText.h"
#include "ui/task/sheets/TaskProviderHandoff.h"
#include "ui/task/sheets/TaskWindowCaptureSheet.h"
#include "ui/task/tools/TaskComposerDictation.h"
#include "ui/task/tools/TaskConversationQuote.h"
#include "ui/task/tools/TaskConversationSearch.h"

#include <optional>

namespace quillmere::conversation {

using namespace task;

namespace {

// Stand in for a device the window did not hand over: its sheet then says
// why it cannot work instead of failing as it opens.
class NoSpeech : public platform::SpeechRecognition
{
public:
    bool supportsOnDevice(const QLocale &) const override { return false; }
    void requestAuthorization(std::function<void(Authorization)> done) override { done(Authorization::restricted); }
    Authorization microphoneAuthorization() const override { return Authorization::restricted; }
    void requestMicrophone(std::function<void(bool)> done) override { done(false); }
    bool available() const override { return false; }
    InputFormat inputFormat() const override { return {}; }
    std::unique_ptr<Session> start(const QLocale &, ResultHandler) override { return nullptr; }
};

class NoWindows : public platform::WindowCapture
{
public:
    bool available() const override { return false; }
    std::vector<Window> windows(std::int64_t) override { return {}; }
    std::optional<QImage> capture(std::uint32_t, QSize) override { return std::nullopt; }
};

} // namespace

ThreadSheets::ThreadSheets(TaskConversationController &thread, ComposerDevices devices)
    : m_thread(thread), m_devices(std::move(devices))
{
}

platform::LoginSession *ThreadSheets::session() const
{
    return m_devices.session ? m_devices.session() : nullptr;
}

QWidget *ThreadSheets::handoff(const HandoffReview &review, std::function<void()> submitted,
                               std::function<void()> close, QWidget *parent) const
{
    // The review names the run by id: its record and folder come from the snapshot.
    WorkspaceModel &model = m_thread.model();
    std::optional<AgentRun> source;
    if (model.store().workspace())
        for (const AgentRun &run : model.store().workspace()->agentRuns)
            if (run.id == review.runId)
                source = run;
    if (!source)
        return nullptr;
    return new TaskProviderHandoff(model,
                                   {.task = m_thread.task(),
                                    .source = *source,
                                    .folder = review.folder,
                                    .providers = review.providers,
                                    .models = review.models,
                                    .replies = review.replies},
                                   std::move(submitted), std::move(close), parent);
}

QWidget *ThreadSheets::quote(const ConversationEvent &reply, std::function<bool(const std::string &)> insert,
                             QWidget *parent) const
{
    return new TaskConversationQuote(
        m_thread.model(), m_thread.task(), reply.id, QString::fromStdString(reply.title),
        QString::fromStdString(reply.text),
        [insert = std::move(insert)](const QString &quote) { return insert(quote.toStdString()); }, parent);
}

QWidget *ThreadSheets::search(QWidget *parent) const
{
    return new TaskConversationSearch(m_thread.model(), m_thread.task(), parent);
}

QWidget *ThreadSheets::dictation(std::size_t availableLength, std::function<void(const std::string &)> insert,
                                 std::function<void()> close, QWidget *parent) const
{
    static NoSpeech none;
    return new TaskComposerDictation(
        m_devices.speech ? m_devices.speech() : none, qsizetype(availableLength),
        [insert = std::move(insert)](const QString &text) { insert(text.toStdString()); }, std::move(close), parent,
        {}, session());
}

QWidget *ThreadSheets::windowCapture(std::size_t availableLength, std::function<bool(const std::string &)> insert,
                                     std::function<void()> close, QWidget *parent) const
{
    static NoWindows none;
    platform::WindowCapture &windows = m_devices.windows ? m_devices.windows() : none;
    auto *chooser = new WindowChooserDialog(windows);
    auto *sheet = new TaskWindowCaptureSheet(m_thread.model(), m_thread.task().id, windows, *chooser,
                                             std::move(close), parent,
                                             m_devices.controls ? m_devices.controls() : nullptr);
    // The sheet lets go of the chooser as it goes, so the chooser goes after it.
    chooser->setParent(sheet, chooser->windowFlags());
    // The control labels go into the draft once the screenshot is attached.
    sheet->setDraft(qsizetype(availableLength),
                    [insert = std::move(insert)](const QString &text) { insert(text.toStdString()); });
    if (platform::LoginSession *login = session())
        sheet->followLoginSession(*login);
    return sheet;
}

QWidget *ThreadSheets::draftText(const rules::TaskTextChoice &choice, std::function<bool(const std::string &)> insert,
                                 std::function<void()> close, QWidget *parent) const
{
    auto *sheet = new TaskDraftText(
        m_thread.model(), m_thread.task(),
        {.agent = choice.agent,
         .model = choice.model,
         .modelTitle = choice.modelTitle ? std::optional(QString::fromStdString(*choice.modelTitle)) : std::nullopt,
         .effort = choice.effort,
         .insert = [insert = std::move(insert)](const QString &summary) { return insert(summary.toStdString()); },
         .close = std::move(close)},
        parent);
    if (platform::LoginSession *login = session())
        sheet->followLoginSession(*login);
    return sheet;
}

QWidget *ThreadSheets::council(const CouncilPresentation &presentation, const std::string &draft,
                              std::function<void(const std::string &)> submitted, std::function<void()> close,
                              QWidget *parent) const
{
    // A council result opens on its run with an empty question.
    return new council::TaskAgentCouncilSheet(m_thread.model(),
                                              {.task = m_thread.task(),
                                               .initialQuestion = presentation.runID ? std::string() : draft,
                                               .initialRunID = presentation.runID,
                                               .submitted = std::move(submitted)},
                                              std::move(close), parent);
}

QWidget *ThreadSheets::agentActions(Agent agent, std::function<bool(const std::string &)> insert,
                                   std::function<void()> close, QWidget *parent) const
{
    return new agenttools::TaskAgentActions(m_thread.model(), m_thread.task().id, agent, std::move(insert),
                                            std::move(close), parent);
}

QWidget *ThreadSheets::codexGoal(std::function<void()> close, QWidget *parent) const
{
    return new agenttools::TaskCodexGoal(m_thread.model(), m_thread.task().id, std::move(close), parent);
}

} // namespace quillmere::conversation
