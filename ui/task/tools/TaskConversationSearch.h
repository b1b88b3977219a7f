#pragma once

#include "service/records/WorkItem.h"
#include "ui/task/tools/logic/ThreadSearch.h"

#include <QWidget>

#include <memory>

class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTextBrowser;
class QVBoxLayout;

namespace quillmere::theme {
class IconButton;
class RoleLabel;
class ThemedScrollView;
} // namespace quillmere::theme

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::task {

// "Search this task": finds text in one task's conversation 180 ms after the
// last keystroke and shows a chosen match's whole text, with "Results" back
// to the list. It only reads.
class TaskConversationSearch : public QWidget
{
    Q_OBJECT

public:
    // `timer` paces the search; none: a real 180 ms single-shot timer.
    TaskConversationSearch(quillmere::WorkspaceModel &model, const quillmere::WorkItem &task,
                           QWidget *parent = nullptr, std::unique_ptr<quillmere::task::DraftTimer> timer = {});

    QLineEdit *field() const { return m_field; }
    tools::ThreadSearch &state() { return *m_search; }
    // The rows of the list as shown, each a button named by its texts.
    QList<QPushButton *> rows() const;
    QString errorText() const;
    QString listMessage() const;
    QString sourceText() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void rebuildList();

    tools::ThreadSearch *m_search;
    QLineEdit *m_field;
    theme::IconButton *m_clear;
    QStackedWidget *m_modes;
    theme::ThemedScrollView *m_scroll;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QPushButton *m_back;
    theme::RoleLabel *m_detailTitle;
    QTextBrowser *m_source;
    theme::RoleLabel *m_error;
    // What the rows were built from, so a change elsewhere keeps them.
    std::optional<quillmere::TaskFindResults> m_listed;
};

} // namespace quillmere::task
