#pragma once

#include "service/records/TaskWork.h"
#include "ui/task/details/PanelSheet.h"

#include <QString>

#include <vector>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace quillmere::task {

class GitActionsFlow;

// A label over its value in monospaced type, both plain text and the value
// selectable: what every git sheet shows of a repository, a branch or a
// commit.
QWidget *detail(const QString &label, const QString &value, QWidget *parent);

// The staged files, one row each, in the preview's order: its path and the
// word for its status letter. Seven or more scroll in a box 190 high.
QWidget *stagedRows(const std::vector<CommitPreview::Change> &changes, QWidget *parent);

// The frame the three git sheets share: a title, the flow's failure above
// the buttons, "Cancel" and a primary confirmation, both held while a
// request is under way (Escape too). It follows the flow through `follow`.
class GitSheet : public PanelSheet
{
    Q_OBJECT

public:
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *confirmButton() const { return m_confirm; }
    // The preview's identity: another fingerprint is another sheet.
    const std::string &fingerprint() const { return m_fingerprint; }
    void follow();

protected:
    GitSheet(WorkspaceModel &model, GitActionsFlow &flow, std::string fingerprint, int width, const QString &title);
    // Adds the button row: "Cancel" and the confirmation after a flexible space.
    void addButtons(const QString &confirmTitle, const QString &confirmId, void (GitActionsFlow::*confirm)());
    virtual bool canConfirm() const = 0;
    virtual void followFlow() {}
    void addDetail(const QString &label, const std::string &value);
    QLabel *addLine(const QString &text);

    GitActionsFlow &m_flow;

private:
    std::string m_fingerprint;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_confirm = nullptr;
};

// "Commit staged files": the branch, the staged files and the message.
class CommitSheet : public GitSheet
{
    Q_OBJECT

public:
    CommitSheet(WorkspaceModel &model, GitActionsFlow &flow, const CommitPreview &preview);
    // None when nothing is staged.
    QPlainTextEdit *messageEditor() const { return m_message; }

protected:
    bool canConfirm() const override;

private:
    QPlainTextEdit *m_message = nullptr;
};

// "Push task branch": where the branch goes and what is there now.
class PushSheet : public GitSheet
{
    Q_OBJECT

public:
    PushSheet(WorkspaceModel &model, GitActionsFlow &flow, const PushPreview &preview);

protected:
    bool canConfirm() const override;
};

// "Draft pull request": the form, or once GitHub has the pull request, the
// link to it.
class PullSheet : public GitSheet
{
    Q_OBJECT

public:
    PullSheet(WorkspaceModel &model, GitActionsFlow &flow, const PullPreview &preview);
    QLineEdit *titleField() const { return m_title; }
    QPlainTextEdit *descriptionEditor() const { return m_description; }
    QWidget *form() const { return m_form; }
    // The link to the pull request; hidden on the form.
    QPushButton *link() const { return m_link; }

protected:
    bool canConfirm() const override;
    void followFlow() override;

private:
    QWidget *m_form;
    QLineEdit *m_title;
    QPlainTextEdit *m_description;
    QPushButton *m_link;
};

} // namespace quillmere::task
