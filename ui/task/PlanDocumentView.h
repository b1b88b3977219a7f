#pragma once

#include "ui/task/logic/PlanEditorModel.h"

#include <QWidget>

#include <map>

class QLabel;
class QPlainTextEdit;
class QScrollArea;

namespace quillmere::theme {
class RoleLabel;
} // namespace quillmere::theme

namespace quillmere::task {

class CapsuleButton;
class MarkdownPlanPreview;
class PlanViewTabs;

// The editor of one task's Markdown plan: preview or source, import and
// export, revision and proofreading by the on-device model behind a
// suggestion, and saving through the caller. It closes itself by emitting
// `dismissed`; the caller decides what presents it.
class PlanDocumentView : public QWidget
{
    Q_OBJECT

public:
    PlanDocumentView(quillmere::task::PlanEditorInputs inputs, quillmere::task::SavePlan save,
                     quillmere::task::PersistDraft persistDraft, quillmere::ondevice::OnDeviceModel &model,
                     std::unique_ptr<quillmere::task::DraftTimer> timer = nullptr, QWidget *parent = nullptr);
    ~PlanDocumentView() override;

    quillmere::task::PlanEditorModel &model() { return *m_model; }
    // Interactive dismissal (Escape, a click outside) is refused while saving.
    bool canDismissInteractively() const { return !m_model->saving(); }
    // The frames of the two text inputs in the scroll content's coordinates.
    std::map<QString, QRect> inputFrames() const;

signals:
    void dismissed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildCandidateCard();
    QWidget *buildPlanArea();
    QWidget *buildFileRow();
    QWidget *buildAISection();
    void sync();
    void syncEditor();
    void openImport();
    void openExport();
    void clearInputFocus();

    quillmere::task::PlanEditorModel *m_model;
    QLabel *m_title = nullptr;
    CapsuleButton *m_close = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_content = nullptr;
    PlanViewTabs *m_tabs = nullptr;
    QWidget *m_candidateCard = nullptr;
    MarkdownPlanPreview *m_candidatePreview = nullptr;
    QWidget *m_planArea = nullptr;
    QWidget *m_sourceCard = nullptr;
    QPlainTextEdit *m_source = nullptr;
    MarkdownPlanPreview *m_preview = nullptr;
    QWidget *m_previewCard = nullptr;
    QWidget *m_emptyState = nullptr;
    CapsuleButton *m_import = nullptr;
    CapsuleButton *m_export = nullptr;
    theme::RoleLabel *m_unavailable = nullptr;
    QWidget *m_aiControls = nullptr;
    QPlainTextEdit *m_instruction = nullptr;
    QWidget *m_running = nullptr;
    QWidget *m_aiButtons = nullptr;
    CapsuleButton *m_proofread = nullptr;
    CapsuleButton *m_revise = nullptr;
    CapsuleButton *m_undo = nullptr;
    theme::RoleLabel *m_error = nullptr;
    CapsuleButton *m_save = nullptr;
};

} // namespace quillmere::task
