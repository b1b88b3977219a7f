#pragma once

#include "service/records/Conversation.h"
#include "ui/conversation/ComposerDevices.h"
#include "ui/conversation/logic/ConversationRules.h"
#include "ui/conversation/logic/ThreadState.h"

#include <cstddef>
#include <functional>
#include <string>

class QWidget;

namespace quillmere::conversation {

class TaskConversationController;
struct HandoffReview;

// The sheets and popovers of one task's thread. Each builder returns the
// content; the thread puts it in its sheet or popover, and takes it away
// when its own state clears. `close` puts a sheet away by its own means.
class ThreadSheets
{
public:
    ThreadSheets(TaskConversationController &thread, ComposerDevices devices);

    // The hand-off review; `submitted` once the hand-off was accepted (the
    // thread reads its conversation again). None when the reviewed run has
    // left the snapshot meanwhile.
    QWidget *handoff(const HandoffReview &review, std::function<void()> submitted, std::function<void()> close,
                     QWidget *parent) const;
    // The quote popover of an agent reply; `insert` takes the quote's
    // Markdown and answers whether the draft took it.
    QWidget *quote(const ConversationEvent &reply, std::function<bool(const std::string &markdown)> insert,
                   QWidget *parent) const;
    // The search popover of the header.
    QWidget *search(QWidget *parent) const;
    // The composer's dictation sheet. `availableLength`: UTF-16 units the
    // draft still takes after the separator `insert` puts before the text.
    QWidget *dictation(std::size_t availableLength, std::function<void(const std::string &text)> insert,
                       std::function<void()> close, QWidget *parent) const;
    // The window capture sheet: given the same, its `insert` answers whether
    // the draft took the text.
    QWidget *windowCapture(std::size_t availableLength, std::function<bool(const std::string &text)> insert,
                           std::function<void()> close, QWidget *parent) const;
    // Text drafted by the agent of `choice`; `insert` adds a summary to the
    // draft and answers whether it fitted.
    QWidget *draftText(const rules::TaskTextChoice &choice, std::function<bool(const std::string &text)> insert,
                       std::function<void()> close, QWidget *parent) const;
    // The Agent Council on the presented run, else from the draft as its
    // question; `submitted` with the question of each consultation started.
    QWidget *council(const CouncilPresentation &presentation, const std::string &draft,
                     std::function<void(const std::string &question)> submitted, std::function<void()> close,
                     QWidget *parent) const;
    // The skills and commands `agent` offers for the task; `insert` puts an
    // invocation in front of the draft and answers whether it fitted.
    QWidget *agentActions(Agent agent, std::function<bool(const std::string &invocation)> insert,
                          std::function<void()> close, QWidget *parent) const;
    // The goal of the task's Codex conversation.
    QWidget *codexGoal(std::function<void()> close, QWidget *parent) const;

private:
    platform::LoginSession *session() const;

    TaskConversationController &m_thread;
    ComposerDevices m_devices;
};

} // namespace quillmere::conversation
