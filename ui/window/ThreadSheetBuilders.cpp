#include "ui/window/ThreadSheetBuilders.h"

#include "model/WorkspaceModel.h"
#include "ui/conversation/ThreadSheets.h"
#include "ui/conversation/logic/TaskConversationController.h"
#include "ui/task/sheets/TaskProviderHandoff.h"
#include "ui/task/tools/TaskConversationQuote.h"
#include "ui/task/tools/TaskConversationSearch.h"

using namespace quillmere;

void installThreadSheetBuilders()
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
        if (model.workspace())
            for (const AgentRun &run : model.workspace()->agentRuns)
                if (run.id == review.runId)
                    source = run;
        if (!source)
            return leastHandoffReview(model, task, review, std::move(submitted), std::move(close), parent);
        return new TaskProviderHandoff(model,
                                       {.task = task,
                                        .source = *source,
                                        .folder = source->workingFolder,
                                        .providers = review.providers,
                                        .models = {},
                                        .replies = review.replies},
                                       std::move(submitted), std::move(close), parent);
    };
}
