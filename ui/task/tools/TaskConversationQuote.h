#pragma once

#include "service/records/TaskTools.h"
#include "service/records/WorkItem.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace quillmere::theme {
class RoleLabel;
} // namespace quillmere::theme

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::task {

// "Quote reply": the user selects part of an agent's reply (or nothing, to
// take a short reply whole), reviews and may edit it, and inserts it into
// the draft as a block quote headed by a link back to the reply. The service
// first confirms that the text taken belongs to that reply and names its
// author.
class TaskConversationQuote : public QWidget
{
    Q_OBJECT

public:
    using Verify = std::function<QCoro::Task<quillmere::VerifiedQuote>(std::string excerpt)>;
    // Appends the quote to the draft; false when it does not fit.
    using Insert = std::function<bool(const QString &quote)>;

    TaskConversationQuote(quillmere::WorkspaceModel &model, const quillmere::WorkItem &task, std::string message,
                          QString author, QString text, Insert insert, QWidget *parent = nullptr,
                          Verify verify = {});

    QPlainTextEdit *reply() const { return m_reply; }
    QPlainTextEdit *excerptEditor() const { return m_excerpt; }
    QPushButton *reviewButton() const { return m_review; }
    QPushButton *insertButton() const { return m_insert; }
    QPushButton *backButton() const { return m_back; }
    bool reviewing() const { return m_original.has_value(); }
    bool saving() const { return m_saving; }
    QString errorText() const;
    bool showsEdited() const;

private:
    void review();
    void back();
    void verifyAndInsert();
    void refresh();
    QString selection() const;

    quillmere::WorkItem m_task;
    std::string m_message;
    QString m_text;
    Insert m_insertQuote;
    Verify m_verify;
    std::optional<QString> m_original;
    bool m_saving = false;
    std::optional<QString> m_error;

    QStackedWidget *m_stages;
    QPlainTextEdit *m_reply;
    QPushButton *m_review;
    QPlainTextEdit *m_excerpt;
    QPushButton *m_back;
    QLabel *m_edited;
    QPushButton *m_insert;
    theme::RoleLabel *m_errorLine;
};

} // namespace quillmere::task
