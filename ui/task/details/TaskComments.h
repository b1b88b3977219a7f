#pragma once

#include "service/records/Comments.h"
#include "service/records/WorkItem.h"
#include "ui/task/details/logic/RequestDraft.h"

#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace quillmere::task {
class CommentCard;
} // namespace quillmere::task

namespace quillmere::theme {
class IconButton;
} // namespace quillmere::theme

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class QHBoxLayout;

namespace quillmere::theme {
class RoleLabel;
} // namespace quillmere::theme

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::task {

// A task's revision requests: one card per request the user wrote, "Check
// now" while the assigned agent takes them live, and the composer of a new
// request with up to three screenshots. Reports to its host whether it
// holds unsent text.
class TaskComments : public QWidget
{
    Q_OBJECT

public:
    TaskComments(quillmere::WorkspaceModel &model, quillmere::WorkItem item, QWidget *parent = nullptr);

    void setItem(quillmere::WorkItem item);
    const std::vector<quillmere::WorkComment> &comments() const { return m_comments; }
    const details::RequestDraft &draft() const { return m_draft; }
    QString feedback() const;
    bool composing() const { return m_composing; }

    // What the buttons do, for the keyboard and for tests.
    void openComposer();
    void closeComposer();
    void post();
    void paste();
    void attach();
    // The chosen screenshots, prepared off the GUI thread; one that fails
    // fails the whole choice, and nothing is added.
    void attachFiles(const QStringList &paths);
    // Adds prepared screenshots when they still fit; a batch that no longer
    // fits is dropped whole.
    void addPrepared(std::vector<quillmere::DraftImage> images);
    void checkNow();
    void retry(const std::string &commentId);

    QPlainTextEdit *field() const { return m_field; }
    QPushButton *sendButton() const { return m_send; }
    QPushButton *addButton() const { return m_add; }
    QPushButton *checkButton() const { return m_check; }
    theme::IconButton *attachButton() const { return m_attach; }
    theme::IconButton *pasteButton() const { return m_paste; }
    QPushButton *discardButton() const { return m_discard; }

signals:
    void dirtyChanged(bool dirty);
    void loaded();

private:
    // Reads the list again; a load that a newer one overtook changes nothing.
    QCoro::Task<> load();
    void refresh();
    void showCards();
    void rebuildThumbnails();
    CommentCard *card(const quillmere::WorkComment &comment);
    void openActivity(const std::string &commentId);
    void setFeedback(const QString &text);

    quillmere::WorkspaceModel &m_model;
    quillmere::WorkItem m_item;
    details::RequestDraft m_draft;
    std::vector<quillmere::WorkComment> m_comments;
    std::optional<std::int64_t> m_loadedRevision;
    std::uint64_t m_loadGeneration = 0;
    bool m_composing = false;

    QPushButton *m_check;
    theme::RoleLabel *m_empty;
    QVBoxLayout *m_cards;
    std::vector<CommentCard *> m_cardViews; // in the order of m_comments
    QWidget *m_composer;
    QPlainTextEdit *m_field;
    QHBoxLayout *m_thumbnails;
    theme::IconButton *m_attach;
    theme::IconButton *m_paste;
    QPushButton *m_discard;
    QPushButton *m_send;
    QPushButton *m_add;
    theme::RoleLabel *m_hint;
    theme::RoleLabel *m_feedback;
};

} // namespace quillmere::task
