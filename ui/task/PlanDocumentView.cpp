#include "ui/task/PlanDocumentView.h"

#include "ui/task/MarkdownPlanPreview.h"
#include "ui/task/PlanViewTabs.h"
#include "ui/task/TaskControls.h"
#include "ui/task/TaskPane.h"
#include "ui/theme/FileDialogs.h"
#include "ui/theme/TextStyle.h"

#include <QApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace FilePurpose = quillmere::theme::FilePurpose;

namespace quillmere::task {

using namespace theme;
using Role = RoleLabel::Role;

namespace {

QHBoxLayout *row(QWidget *parent, int spacing = 10)
{
    auto *layout = new QHBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// A text input on a card, without a frame of its own.
QPlainTextEdit *cardInput(QWidget *parent, const QFont &font)
{
    auto *input = new QPlainTextEdit(parent);
    input->setFrameShape(QFrame::NoFrame);
    input->setFont(font);
    input->viewport()->setAutoFillBackground(false);
    QPalette colors = input->palette();
    colors.setColor(QPalette::Base, Qt::transparent);
    input->setPalette(colors);
    return input;
}

QWidget *onCard(QWidget *child, int inset, qreal radius, QWidget *parent)
{
    auto *card = new CardFrame(radius, parent);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(inset, inset, inset, inset);
    child->setParent(card);
    layout->addWidget(child);
    return card;
}

} // namespace

PlanDocumentView::PlanDocumentView(quillmere::task::PlanEditorInputs inputs, quillmere::task::SavePlan save,
                                   quillmere::task::PersistDraft persistDraft,
                                   quillmere::ondevice::OnDeviceModel &model,
                                   std::unique_ptr<quillmere::task::DraftTimer> timer, QWidget *parent)
    : QWidget(parent), m_model(new PlanEditorModel(std::move(inputs), std::move(save), std::move(persistDraft), model,
                                                   std::move(timer), this))
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildHeader());

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_content = new QWidget(m_scroll);
    auto *content = new QVBoxLayout(m_content);
    content->setContentsMargins(20, 0, 20, 24);
    content->setSpacing(20);
    m_tabs = new PlanViewTabs(m_content);
    m_tabs->setMaximumWidth(360);
    content->addWidget(m_tabs, 0, Qt::AlignLeft);
    content->addWidget(buildCandidateCard());
    content->addWidget(buildPlanArea());
    content->addWidget(buildFileRow());
    content->addWidget(buildAISection());
    m_error = new RoleLabel({}, TextStyle::footnote, Role::danger, m_content);
    content->addWidget(m_error);
    auto *saveRow = new QWidget(m_content);
    auto *saveLayout = row(saveRow);
    saveLayout->addStretch();
    m_save = new CapsuleButton(QStringLiteral("Save"), CapsuleButton::kPlan, saveRow);
    setIdentifier(m_save, QStringLiteral("planSave"));
    saveLayout->addWidget(m_save);
    content->addWidget(saveRow);
    content->addStretch();
    m_scroll->setWidget(m_content);
    m_scroll->viewport()->installEventFilter(this);
    m_content->installEventFilter(this);
    layout->addWidget(m_scroll, 1);

    connect(m_tabs, &PlanViewTabs::selectionChanged, m_model, &PlanEditorModel::setMode);
    connect(m_save, &QPushButton::clicked, m_model, [this] { m_model->save(); });
    connect(m_model, &PlanEditorModel::changed, this, &PlanDocumentView::sync);
    connect(m_model, &PlanEditorModel::dismissRequested, this, &PlanDocumentView::dismissed);
    syncEditor();
    sync();
}

PlanDocumentView::~PlanDocumentView()
{
    m_model->leave();
}

QWidget *PlanDocumentView::buildHeader()
{
    auto *header = new QWidget(this);
    header->installEventFilter(this);
    auto *layout = row(header);
    layout->setContentsMargins(20, 20, 20, 20);
    m_title = new RoleLabel(m_model->title(), TextStyle::headline, Role::text, header);
    m_title->setWordWrap(false);
    m_title->setWordWrap(false);
    layout->addWidget(m_title);
    layout->addStretch();
    m_close = new CapsuleButton(m_model->closeTitle(), CapsuleButton::kPlan, header);
    setIdentifier(m_close, QStringLiteral("planCancel"));
    connect(m_close, &QPushButton::clicked, m_model, &PlanEditorModel::close);
    layout->addWidget(m_close);
    return header;
}

QWidget *PlanDocumentView::buildCandidateCard()
{
    auto *card = new CardFrame(18, m_content);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    layout->addWidget(new RoleLabel(QStringLiteral("Suggested revision"), TextStyle::headline, Role::text, card));
    layout->addWidget(new RoleLabel(QStringLiteral("Your saved plan is unchanged."), TextStyle::caption, Role::muted, card));
    m_candidatePreview = new MarkdownPlanPreview({}, true, 12, card);
    layout->addWidget(m_candidatePreview);
    auto *buttons = new QWidget(card);
    auto *buttonRow = row(buttons);
    buttonRow->addStretch();
    auto *discard = new CapsuleButton(QStringLiteral("Discard"), CapsuleButton::kPlan, buttons);
    auto *apply = new CapsuleButton(QStringLiteral("Apply to draft"), CapsuleButton::kPlan, buttons);
    setIdentifier(apply, QStringLiteral("planApplyRevision"));
    buttonRow->addWidget(discard);
    buttonRow->addWidget(apply);
    layout->addWidget(buttons);
    connect(discard, &QPushButton::clicked, m_model, &PlanEditorModel::discardCandidate);
    connect(apply, &QPushButton::clicked, m_model, &PlanEditorModel::applyCandidate);
    m_candidateCard = card;
    return card;
}

QWidget *PlanDocumentView::buildPlanArea()
{
    // One of the three shows; hidden ones take no room, so the preview's
    // height for its width reaches the scroll area.
    m_planArea = new QWidget(m_content);
    auto *area = new QVBoxLayout(m_planArea);
    area->setContentsMargins(0, 0, 0, 0);
    m_source = cardInput(m_planArea, codeFont(TextStyle::body));
    setIdentifier(m_source, QStringLiteral("planMarkdownEditor"));
    m_sourceCard = onCard(m_source, 12, 18, m_planArea);
    m_sourceCard->setFixedHeight(360);
    connect(m_source, &QPlainTextEdit::textChanged, m_model,
            [this] { m_model->setDraft(m_source->toPlainText().toStdString()); });

    m_preview = new MarkdownPlanPreview({}, true, 12);
    m_previewCard = onCard(m_preview, 16, 18, m_planArea);

    m_emptyState = new QWidget(m_planArea);
    auto *empty = new QVBoxLayout(m_emptyState);
    empty->setContentsMargins(0, 0, 0, 0);
    empty->setSpacing(12);
    empty->addWidget(new RoleLabel(QStringLiteral("No plan yet"), TextStyle::title3, Role::text, m_emptyState, QFont::Bold));
    empty->addWidget(new RoleLabel(
        QStringLiteral("Write a plan in Markdown, import a file, or ask the on-device model to draft one."),
        TextStyle::body, Role::muted, m_emptyState));
    auto *start = new CapsuleButton(QStringLiteral("Start writing"), CapsuleButton::kPlan, m_emptyState);
    connect(start, &QPushButton::clicked, m_model, [this] { m_tabs->setSelection(PlanEditorModel::markdown); });
    empty->addWidget(start, 0, Qt::AlignLeft);

    area->addWidget(m_sourceCard);
    area->addWidget(m_previewCard);
    area->addWidget(m_emptyState);
    return m_planArea;
}

QWidget *PlanDocumentView::buildFileRow()
{
    auto *files = new QWidget(m_content);
    auto *layout = row(files);
    m_import = new CapsuleButton(QStringLiteral("Import Markdown"), CapsuleButton::kPlan, files);
    m_export = new CapsuleButton(QStringLiteral("Export Markdown"), CapsuleButton::kPlan, files);
    layout->addWidget(m_import);
    layout->addWidget(m_export);
    layout->addStretch();
    connect(m_import, &QPushButton::clicked, this, &PlanDocumentView::openImport);
    connect(m_export, &QPushButton::clicked, this, &PlanDocumentView::openExport);
    return files;
}

QWidget *PlanDocumentView::buildAISection()
{
    auto *section = new QWidget(m_content);
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(symbolRow(QStringLiteral("sparkles"), QStringLiteral("On-device model"), TextStyle::headline,
                                Role::text, section));
    m_unavailable = new RoleLabel({}, TextStyle::footnote, Role::muted, section);
    layout->addWidget(m_unavailable);

    m_aiControls = new QWidget(section);
    auto *controls = new QVBoxLayout(m_aiControls);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(12);
    m_instruction = cardInput(m_aiControls, textFont(TextStyle::body));
    m_instruction->setPlaceholderText(QStringLiteral("How should the plan change?"));
    setIdentifier(m_instruction, QStringLiteral("planAIInstruction"));
    const int line = QFontMetrics(m_instruction->font()).lineSpacing();
    auto *instructionCard = onCard(m_instruction, 12, 12, m_aiControls);
    m_instruction->setFixedHeight(2 * line + 8);
    instructionCard->setMaximumHeight(4 * line + 32);
    connect(m_instruction, &QPlainTextEdit::textChanged, m_model, [this] {
        m_model->setInstruction(m_instruction->toPlainText().toStdString());
        const int lines = std::clamp(static_cast<int>(m_instruction->document()->size().height()), 2, 4);
        m_instruction->setFixedHeight(lines * QFontMetrics(m_instruction->font()).lineSpacing() + 8);
    });
    controls->addWidget(instructionCard);

    m_running = new QWidget(m_aiControls);
    auto *running = row(m_running);
    running->addWidget(progressRow(QStringLiteral("Editing on this device…"), TextStyle::callout, m_running));
    running->addStretch();
    auto *stop = new CapsuleButton(QStringLiteral("Stop"), CapsuleButton::kPlan, m_running);
    connect(stop, &QPushButton::clicked, m_model, &PlanEditorModel::stop);
    running->addWidget(stop);
    controls->addWidget(m_running);

    m_aiButtons = new QWidget(m_aiControls);
    auto *buttons = row(m_aiButtons);
    m_proofread = new CapsuleButton(QStringLiteral("Proofread"), CapsuleButton::kPlan, m_aiButtons);
    m_revise = new CapsuleButton(m_model->reviseTitle(), CapsuleButton::kPlan, m_aiButtons);
    setIdentifier(m_revise, QStringLiteral("planRevise"));
    buttons->addWidget(m_proofread);
    buttons->addWidget(m_revise);
    buttons->addStretch();
    connect(m_proofread, &QPushButton::clicked, m_model, &PlanEditorModel::proofread);
    connect(m_revise, &QPushButton::clicked, m_model, &PlanEditorModel::reviseOrDraft);
    controls->addWidget(m_aiButtons);
    layout->addWidget(m_aiControls);

    m_undo = new CapsuleButton(QStringLiteral("Undo AI edit"), CapsuleButton::kPlan, section);
    connect(m_undo, &QPushButton::clicked, m_model, &PlanEditorModel::undoAI);
    layout->addWidget(m_undo, 0, Qt::AlignLeft);
    return section;
}

void PlanDocumentView::syncEditor()
{
    const QString draft = toQString(m_model->draft());
    if (m_source->toPlainText().toStdString() != m_model->draft()) {
        const QSignalBlocker quiet(m_source);
        m_source->setPlainText(draft);
    }
}

void PlanDocumentView::sync()
{
    const PlanEditorModel &model = *m_model;
    m_close->setText(model.closeTitle());
    m_close->updateGeometry();
    m_tabs->setSelection(model.mode());
    m_candidateCard->setVisible(model.candidate().has_value());
    if (model.candidate())
        m_candidatePreview->setMarkdown(toQString(*model.candidate()));
    syncEditor();
    const bool source = model.mode() == PlanEditorModel::markdown;
    const bool empty = !source && model.draft().empty();
    if (!source && !empty)
        m_preview->setMarkdown(toQString(model.draft()));
    m_sourceCard->setVisible(source);
    m_previewCard->setVisible(!source && !empty);
    m_emptyState->setVisible(empty);
    m_export->setEnabled(model.canExport());

    const auto reason = model.unavailableReason();
    m_unavailable->setVisible(reason.has_value());
    m_unavailable->setText(toQString(reason.value_or(std::string())));
    m_aiControls->setVisible(!reason);
    m_running->setVisible(model.generating());
    m_aiButtons->setVisible(!model.generating());
    m_proofread->setEnabled(model.canProofread());
    m_revise->setText(model.reviseTitle());
    m_revise->updateGeometry();
    m_undo->setVisible(model.beforeAI().has_value());

    m_error->setVisible(model.error().has_value());
    m_error->setText(toQString(model.error().value_or(std::string())));
    m_save->setText(model.saveTitle());
    m_save->setEnabled(model.canSave());
    m_save->updateGeometry();
}

std::map<QString, QRect> PlanDocumentView::inputFrames() const
{
    std::map<QString, QRect> frames;
    // Later reports of one key replace earlier ones; hidden inputs report nothing.
    for (QWidget *input : {static_cast<QWidget *>(m_source), static_cast<QWidget *>(m_instruction)})
        if (input->isVisibleTo(m_content))
            frames[input == m_source ? QStringLiteral("source") : QStringLiteral("instruction")] =
                QRect(input->mapTo(m_content, QPoint(0, 0)), input->size());
    return frames;
}

void PlanDocumentView::clearInputFocus()
{
    if (QWidget *focused = QApplication::focusWidget(); focused == m_source || focused == m_instruction)
        focused->clearFocus();
}

bool PlanDocumentView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        const auto *press = static_cast<QMouseEvent *>(event);
        if (watched == m_content || watched == m_scroll->viewport()) {
            const QPoint at = static_cast<QWidget *>(watched)->mapTo(m_content, press->position().toPoint());
            bool inside = false;
            for (const auto &[key, frame] : inputFrames())
                inside = inside || frame.contains(at);
            if (!inside)
                clearInputFocus();
        } else {
            clearInputFocus(); // the header row
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PlanDocumentView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        m_model->appear();
}

void PlanDocumentView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        m_model->leave();
}

void PlanDocumentView::openImport()
{
    auto *dialog = fileDialog(this, QStringLiteral("Import Markdown"), FilePurpose::plan);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setMimeTypeFilters({QStringLiteral("text/markdown"), QStringLiteral("text/plain")});
    connect(dialog, &QFileDialog::fileSelected, m_model, &PlanEditorModel::importFile);
    dialog->open();
}

void PlanDocumentView::openExport()
{
    auto *dialog = fileDialog(this, QStringLiteral("Export Markdown"), FilePurpose::plan);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setMimeTypeFilters({QStringLiteral("text/markdown"), QStringLiteral("text/plain")});
    dialog->setDefaultSuffix(QStringLiteral("md"));
    dialog->selectFile(m_model->title());
    connect(dialog, &QFileDialog::fileSelected, m_model, &PlanEditorModel::exportFile);
    dialog->open();
}

} // namespace quillmere::task

#include "moc_PlanDocumentView.cpp"
