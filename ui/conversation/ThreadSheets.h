#pragma once

#include "service/records/Conversation.h"
#include "service/records/WorkItem.h"
#include "ui/conversation/logic/ConversationRules.h"

#include <cstddef>
#include <functional>
#include <string>

class QWidget;

namespace quillmere::conversation {
class TaskConversationController;
} // namespace quillmere::conversation

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::conversation {

struct HandoffReview;

// The sheets and popovers a task's thread presents whose content another
// area makes. Each builder returns the content; the thread puts it in its
// sheet or popover, and takes it away when its own state clears. Until an
// area sets its builder, the thread shows the least form below.
struct ThreadSheets
{
    // The hand-off review. `submitted` after the hand-off was accepted (the
    // thread reads its conversation again); `close` puts the sheet away.
    using Handoff = std::function<QWidget *(WorkspaceModel &model, const WorkItem &task, const HandoffReview &review,
                                            std::function<void()> submitted, std::function<void()> close,
                                            QWidget *parent)>;
    // The quote popover of an agent reply. `insert` takes the quote's
    // Markdown and answers whether the draft took it (a taken quote closes
    // the popover); `close` dismisses it.
    using Quote = std::function<QWidget *(WorkspaceModel &model, const WorkItem &task, const ConversationEvent &reply,
                                          std::function<bool(const std::string &markdown)> insert,
                                          std::function<void()> close, QWidget *parent)>;

    // The search popover of the header. `reveal` scrolls the transcript to
    // an entry (by its id, "event:…" or "user:…"); `close` dismisses it.
    using Search = std::function<QWidget *(TaskConversationController &thread,
                                           std::function<void(const std::string &entryId)> reveal,
                                           std::function<void()> close, QWidget *parent)>;

    // The composer's dictation sheet. `availableLength`: UTF-16 units the
    // draft still takes after the separator `insert` puts before the text;
    // `close` puts the sheet away.
    using Dictation = std::function<QWidget *(WorkspaceModel &model, const WorkItem &task, std::size_t availableLength,
                                              std::function<void(const std::string &text)> insert,
                                              std::function<void()> close, QWidget *parent)>;
    // The window capture sheet: given the same, its `insert` answers whether
    // the draft took the text.
    using WindowCapture = std::function<QWidget *(WorkspaceModel &model, const WorkItem &task,
                                                  std::size_t availableLength,
                                                  std::function<bool(const std::string &text)> insert,
                                                  std::function<void()> close, QWidget *parent)>;
    // Text drafted by the agent of `choice`; `insert` adds a summary to the
    // draft and answers whether it fitted.
    using DraftText = std::function<QWidget *(WorkspaceModel &model, const WorkItem &task,
                                              const rules::TaskTextChoice &choice,
                                              std::function<bool(const std::string &text)> insert,
                                              std::function<void()> close, QWidget *parent)>;

    Handoff handoff;
    Quote quote;
    Search search;
    Dictation dictation;
    WindowCapture windowCapture;
    DraftText draftText;
};

// The builders in use, for every thread of the process.
ThreadSheets &threadSheets();

// The least forms: what the review is about and "Close"; the whole reply
// quoted with "Insert quote"; the entries holding the typed words.
QWidget *leastHandoffReview(WorkspaceModel &model, const WorkItem &task, const HandoffReview &review,
                            std::function<void()> submitted, std::function<void()> close, QWidget *parent);
QWidget *leastQuote(WorkspaceModel &model, const WorkItem &task, const ConversationEvent &reply,
                    std::function<bool(const std::string &markdown)> insert, std::function<void()> close,
                    QWidget *parent);

QWidget *leastSearch(TaskConversationController &thread, std::function<void(const std::string &entryId)> reveal,
                     std::function<void()> close, QWidget *parent);

// The composer's sheets where this computer offers nothing: their title and
// "Close".
QWidget *leastDictation(WorkspaceModel &model, const WorkItem &task, std::size_t availableLength,
                        std::function<void(const std::string &text)> insert, std::function<void()> close,
                        QWidget *parent);
QWidget *leastWindowCapture(WorkspaceModel &model, const WorkItem &task, std::size_t availableLength,
                            std::function<bool(const std::string &text)> insert, std::function<void()> close,
                            QWidget *parent);
QWidget *leastDraftText(WorkspaceModel &model, const WorkItem &task, const rules::TaskTextChoice &choice,
                        std::function<bool(const std::string &text)> insert, std::function<void()> close,
                        QWidget *parent);

// The reply's text as a Markdown block quote.
std::string blockQuote(const std::string &text);

} // namespace quillmere::conversation
