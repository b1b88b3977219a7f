#pragma once

#include "ui/theme/ThemedScrollView.h"

#include <functional>
#include <string>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace quillmere::theme {

// The transcript of a chat (the agent chat, the on-device assistant): one
// row per entry, oldest first, each laid out whole at the transcript's
// width, in a themed scroll view that brings each new row into view. The
// user's words sit on a panel; replies, activity and failures read as text
// in their roles. Everything shown is plain text unless the owner gives a
// reply view of its own (the agent chat's Markdown).
class ChatTranscript : public ThemedScrollView
{
    Q_OBJECT

public:
    struct Row
    {
        enum class Kind { user, reply, activity, failure };
        Kind kind = Kind::user;
        std::string text;
        friend bool operator==(const Row &, const Row &) = default;
    };
    // Makes the view of a reply; none: a plain-text label.
    using ReplyView = std::function<QWidget *(const std::string &text, QWidget *parent)>;

    // `names` prefixes the rows' object names ("agentChat" gives
    // "agentChatUser", "agentChatReply", …, "agentChatEmpty").
    ChatTranscript(QString names, QString emptyText, ReplyView reply = {}, QWidget *parent = nullptr);

    // Shows `rows`. Rows that extend the shown ones (less the oldest, which
    // a capped history lets go) keep the rows shown and add only the new
    // ones; anything else shows them afresh.
    void setRows(const std::vector<Row> &rows);
    // The row widgets, oldest first.
    const std::vector<QWidget *> &rowWidgets() const { return m_widgets; }
    QLabel *emptyLabel() const { return m_empty; }

private:
    void clearRows();
    void appendRows(const std::vector<Row> &rows, std::size_t from);
    QWidget *rowFor(const Row &row);
    // Keeps the newest row in view once the layout has settled.
    void followNewest(int minimum, int maximum);

    QString m_names;
    QString m_emptyText;
    ReplyView m_reply;
    QWidget *m_content;
    QVBoxLayout *m_rows;
    QLabel *m_empty = nullptr;
    std::vector<Row> m_shown;
    std::vector<QWidget *> m_widgets;
    bool m_following = true;
};

} // namespace quillmere::theme
