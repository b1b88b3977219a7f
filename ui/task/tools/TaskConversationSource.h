#pragma once

#include "model/WorkspaceSheet.h"
#include "service/records/TaskTools.h"

#include <QWidget>

#include <cstdint>
#include <optional>

class QLabel;
class QPushButton;
class QTextBrowser;

namespace quillmere::theme {
class ElidedLabel;
class RoleLabel;
} // namespace quillmere::theme

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::task {

// The whole text of one conversation entry, opened from a quote's link or a
// conversation hit of the workspace search, with the search term marked. It
// loads once when shown; an entry that is gone says so instead of loading
// forever.
class TaskConversationSource : public QWidget
{
    Q_OBJECT

public:
    TaskConversationSource(quillmere::WorkspaceModel &model, quillmere::WorkspaceSheet::ConversationSource source,
                           QWidget *parent = nullptr);

    const std::optional<quillmere::TaskSource> &source() const { return m_source; }
    bool unavailable() const { return m_unavailable; }
    bool copied() const { return m_copied; }
    QString bodyText() const;
    QString statusText() const;
    QString titleText() const;
    // The marked stretch of the body, empty without a mark.
    QString markedText() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void load();
    void show(std::optional<quillmere::TaskSource> source, bool unavailable);
    void copyLink();
    // The reply's link in this build's scheme.
    std::optional<QString> link() const;
    void applyLook();

    quillmere::WorkspaceModel &m_model;
    quillmere::WorkspaceSheet::ConversationSource m_entry;
    std::optional<quillmere::TaskSource> m_source;
    bool m_unavailable = false;
    bool m_copied = false;

    QLabel *m_title;
    theme::ElidedLabel *m_taskLine;
    theme::RoleLabel *m_date;
    QPushButton *m_copy;
    QPushButton *m_done;
    QTextBrowser *m_body;
    theme::RoleLabel *m_status;
};

} // namespace quillmere::task
