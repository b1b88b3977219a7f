#include "ui/sheets/NewTaskView.h"

#include "model/WorkspaceModel.h"
#include "ui/sheets/logic/NewTaskRules.h"
#include "ui/sheets/logic/TaskDrafting.h"
#include "ui/theme/Glass.h"
#include "ui/theme/GlassToggle.h"
#include "ui/theme/Icons.h"
#include "ui/theme/TextStyle.h"
#include "ui/theme/core/ShownText.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTextBlock>
#include <QVBoxLayout>

namespace icons = quillmere::theme::icons;

namespace quillmere::sheets {

using namespace theme;

namespace {

QPlainTextEdit *plainEditor(TextStyle style, const QString &name, QWidget *parent)
{
    auto *editor = new QPlainTextEdit(parent);
    editor->setObjectName(name);
    editor->setFont(textFont(style));
    editor->setFrameShape(QFrame::NoFrame);
    editor->setTabChangesFocus(true);
    editor->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor->viewport()->setAutoFillBackground(false);
    editor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    return editor;
}

// The description's card with the focus ring drawn over it while the field
// has focus.
class DescriptionFrame : public SurfaceFrame
{
public:
    DescriptionFrame(QPlainTextEdit *field, QWidget *parent) : SurfaceFrame(10, parent), m_field(field)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(13, 12, 13, 12);
        layout->addWidget(field);
        ringWhileFocused(this, field, 10);
        // Two lines tall, growing to three as the text does.
        connect(field->document(), &QTextDocument::contentsChanged, this, [this] { fitLines(); });
        fitLines();
    }

private:
    void fitLines()
    {
        const int lineHeight = QFontMetrics(m_field->font()).lineSpacing();
        // The plain text layout measures its document in lines.
        const int lines = qBound(2, qCeil(m_field->document()->size().height()), 3);
        m_field->setFixedHeight(lines * lineHeight + 2 * qCeil(m_field->document()->documentMargin()) + 2);
    }

    QPlainTextEdit *m_field;
};

} // namespace

NewTaskView::NewTaskView(WorkspaceModel &model, WorkStatus status, std::optional<std::string> board,
                         sheets::TaskDrafting &drafting, QWidget *parent)
    : SheetView(model, 492, 27, 20, parent), m_status(status), m_draftingModel(drafting),
      m_idea(plainEditor(TextStyle::lead, QStringLiteral("taskDescription"), body())),
      m_notes(plainEditor(TextStyle::body, QStringLiteral("taskNotes"), nullptr)),
      m_definitionOfDone(plainEditor(TextStyle::body, QStringLiteral("taskDefinitionOfDone"), nullptr)),
      m_includePlan(new GlassToggle(QStringLiteral("Include a plan"))),
      m_detailsToggle(new DisclosureButton(QStringLiteral("Task details"), body())), m_details(new QWidget(body())),
      m_draftProgress(new QProgressBar(body())), m_draft(new QPushButton(QStringLiteral("Draft with AI"), body())),
      m_limit(
          new RoleLabel(QString::fromUtf8(sheets::kTitleTooLong), TextStyle::caption, RoleLabel::Role::danger, body())),
      m_draftError(new RoleLabel(QString(), TextStyle::caption, RoleLabel::Role::danger, body())),
      m_project(new BoardDropdown<std::string>(
          QStringLiteral("Project"), QStringLiteral("folder"), {}, board.value_or(std::string()),
          [&model](const std::string &id) { return QString::fromStdString(model.store().projectName(id)); }, body())),
      m_priority(new BoardDropdown<Priority>(
          QStringLiteral("Priority"), QStringLiteral("flag"), {kAllPriorities.begin(), kAllPriorities.end()},
          Priority::none, [](Priority p) { return QString::fromUtf8(label(p)); }, body())),
      m_issueType(new BoardDropdown<pairwell::IssueType>(
          QStringLiteral("Issue type"), QStringLiteral("circle.dashed"),
          {pairwell::kAllIssueTypes.begin(), pairwell::kAllIssueTypes.end()}, pairwell::IssueType::issue,
          [](pairwell::IssueType t) { return QString::fromUtf8(pairwell::json::textOf(t)); }, body())),
      m_create(new QPushButton(QString::fromUtf8(sheets::createButtonTitle(status)), body()))
{
    setObjectName(QStringLiteral("newTaskSheet"));

    auto *header = new QVBoxLayout;
    header->setSpacing(10);
    header->addWidget(new SheetTitle(model, QStringLiteral("New task"), {}, body()));
    auto *statusLine = new QWidget(body());
    statusLine->setAccessibleName(QStringLiteral("Status"));
    statusLine->setAccessibleDescription(QString::fromUtf8(json::textOf(status)));
    auto *statusRow = new QHBoxLayout(statusLine);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(8);
    statusRow->addWidget(new RoleLabel(QStringLiteral("Status"), TextStyle::body, RoleLabel::Role::muted, statusLine));
    statusRow->addWidget(
        new RoleLabel(QString::fromUtf8(json::textOf(status)), TextStyle::headline, RoleLabel::Role::text, statusLine));
    statusRow->addStretch(1);
    header->addWidget(statusLine);
    column()->addLayout(header);

    auto *description = new QVBoxLayout;
    description->setSpacing(7);
    auto *descriptionRow = new QHBoxLayout;
    descriptionRow->addWidget(new RoleLabel(QStringLiteral("Task description"), TextStyle::callout,
                                            RoleLabel::Role::text, body(), QFont::DemiBold));
    descriptionRow->addStretch(1);
    m_draftProgress->setRange(0, 0);
    m_draftProgress->setTextVisible(false);
    m_draftProgress->setFixedSize(40, 6);
    m_draftProgress->setAccessibleName(QStringLiteral("Drafting task details"));
    m_draftProgress->hide();
    descriptionRow->addWidget(m_draftProgress);
    m_draft->setObjectName(QStringLiteral("draftWithAI"));
    m_draft->setAutoDefault(false);
    m_draft->setToolTip(QStringLiteral("Draft empty detail fields on this computer with the on-device model"));
    descriptionRow->addWidget(m_draft);
    description->addLayout(descriptionRow);
    m_idea->setPlaceholderText(QStringLiteral("What needs doing?"));
    m_idea->setAccessibleName(QStringLiteral("Task description"));
    description->addWidget(new DescriptionFrame(m_idea, body()));
    m_limit->setObjectName(QStringLiteral("taskTitleLimit"));
    description->addWidget(m_limit);
    m_draftError->setObjectName(QStringLiteral("draftError"));
    m_draftError->hide();
    description->addWidget(m_draftError);
    column()->addLayout(description);

    auto *pickers = new QHBoxLayout;
    pickers->setSpacing(10);
    m_project->setObjectName(QStringLiteral("taskProject"));
    m_priority->setObjectName(QStringLiteral("taskPriority"));
    pickers->addWidget(m_project, 1);
    pickers->addWidget(m_priority, 1);
    column()->addLayout(pickers);
    m_issueType->setObjectName(QStringLiteral("taskIssueType"));
    m_issueType->setMinimumWidth(170);
    column()->addWidget(m_issueType, 0, Qt::AlignLeft);

    m_detailsToggle->setObjectName(QStringLiteral("taskDetailsToggle"));
    column()->addWidget(m_detailsToggle, 0, Qt::AlignLeft);
    auto *detailsColumn = new QVBoxLayout(m_details);
    detailsColumn->setContentsMargins(0, 10, 0, 0);
    detailsColumn->setSpacing(10);
    detailsColumn->addWidget(detailField(QStringLiteral("Description and steps"), m_notes, 92));
    detailsColumn->addWidget(detailField(QStringLiteral("Definition of done"), m_definitionOfDone, 62));
    m_includePlan->setParent(m_details);
    m_includePlan->setObjectName(QStringLiteral("includePlan"));
    m_includePlan->setFont(textFont(TextStyle::callout, QFont::DemiBold));
    detailsColumn->addWidget(m_includePlan, 0, Qt::AlignLeft);
    m_details->hide();
    column()->addWidget(m_details);

    addFooterDivider();

    m_create->setObjectName(QStringLiteral("createTask"));
    glassPrimary(m_create, false);
    buttonRow(makeCancelButton(), m_create);

    connect(m_idea, &QPlainTextEdit::textChanged, this, &NewTaskView::refresh);
    connect(m_notes, &QPlainTextEdit::textChanged, this, &NewTaskView::refresh);
    connect(m_definitionOfDone, &QPlainTextEdit::textChanged, this, &NewTaskView::refresh);
    connect(m_project, &BoardDropdownBase::selectionChanged, this, &NewTaskView::refresh);
    connect(m_issueType, &BoardDropdownBase::selectionChanged, this, [this] {
        if (m_syncingIssueType)
            return;
        // Once picked, the type no longer follows the description.
        m_pickedIssueType = m_issueType->selection();
        refresh();
    });
    connect(m_detailsToggle, &QAbstractButton::toggled, this, &NewTaskView::setDetailsExpanded);
    connect(m_draft, &QPushButton::clicked, this, &NewTaskView::draftDetails);
    connect(m_create, &QPushButton::clicked, this, &NewTaskView::save);
    auto *create = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    connect(create, &QShortcut::activated, this, &NewTaskView::save);
    connect(&model.store(), &WorkspaceStore::workspaceChanged, this, &NewTaskView::refreshProjects);
    refreshProjects();
    refresh();
    updateLook();
    setFocusProxy(m_idea);
}

NewTaskView::~NewTaskView()
{
    cancelDraft();
}

void NewTaskView::updateLook()
{
    m_draft->setIcon(QIcon(icons::symbolPixmap(QStringLiteral("sparkles"), 12, paletteOf(this).text(), 2)));
}

QWidget *NewTaskView::detailField(const QString &title, QPlainTextEdit *editor, int height)
{
    auto *field = new QWidget(m_details);
    auto *layout = new QVBoxLayout(field);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    layout->addWidget(new RoleLabel(title, TextStyle::caption, RoleLabel::Role::muted, field, QFont::Medium));
    auto *surface = new SurfaceFrame(8, field);
    auto *inset = new QVBoxLayout(surface);
    inset->setContentsMargins(7, 7, 7, 7);
    editor->setParent(surface);
    editor->setAccessibleName(title);
    inset->addWidget(editor);
    surface->setFixedHeight(height + 14);
    layout->addWidget(surface);
    return field;
}

QString NewTaskView::taskTitle() const
{
    return sheets::taskTitle(m_idea->toPlainText());
}

bool NewTaskView::canSave() const
{
    return sheets::canSaveNewTask(m_project->selection(), taskTitle());
}

pairwell::IssueType NewTaskView::displayedIssueType() const
{
    return sheets::displayedIssueType(m_pickedIssueType, m_idea->toPlainText());
}

bool NewTaskView::detailsExpanded() const
{
    return m_detailsToggle->isChecked();
}

QString NewTaskView::limitMessage() const
{
    return m_limit->isHidden() ? QString() : m_limit->text();
}

QString NewTaskView::draftErrorText() const
{
    return m_draftError->isHidden() ? QString() : m_draftError->text();
}

void NewTaskView::refreshProjects()
{
    std::vector<std::string> ids;
    if (const auto &workspace = m_model.store().workspace())
        for (const Board &board : workspace->boards)
            ids.push_back(board.id);
    // A chosen project that has gone stays chosen and is still sent.
    m_project->setChoices(std::move(ids));
}

void NewTaskView::refresh()
{
    const QString title = taskTitle();
    const bool savable = canSave();
    m_limit->setVisible(sheets::titleTooLong(title));
    m_draft->setEnabled(
        sheets::canDraftDetails(savable, m_drafting, m_notes->toPlainText(), m_definitionOfDone->toPlainText()));
    m_create->setEnabled(savable && !m_drafting);
    const pairwell::IssueType shown = displayedIssueType();
    m_syncingIssueType = true;
    m_issueType->setSelection(shown);
    m_syncingIssueType = false;
    m_issueType->setSymbol(QString::fromUtf8(pairwell::symbol(shown)));
}

void NewTaskView::setDetailsExpanded(bool expanded)
{
    if (m_detailsToggle->isChecked() != expanded)
        m_detailsToggle->setChecked(expanded);
    m_details->setVisible(expanded);
}

void NewTaskView::setDraftError(const std::optional<std::string> &error)
{
    m_draftError->setText(error ? shownText(*error) : QString());
    m_draftError->setVisible(error.has_value());
}

void NewTaskView::setDrafting(bool drafting)
{
    m_drafting = drafting;
    m_draftProgress->setVisible(drafting);
    m_draft->setText(drafting ? QStringLiteral("Drafting\u2026") : QStringLiteral("Draft with AI"));
    m_idea->setEnabled(!drafting);
    m_details->setEnabled(!drafting);
    refresh();
}

void NewTaskView::cancelDraft()
{
    // A late answer is dropped even where the model cannot stop.
    ++m_draftGeneration;
    m_draftingModel.cancel();
    if (m_drafting)
        setDrafting(false);
}

void NewTaskView::hideEvent(QHideEvent *event)
{
    SheetView::hideEvent(event);
    cancelDraft();
}

void NewTaskView::draftDetails()
{
    if (m_drafting || !canSave())
        return;
    setDraftError(std::nullopt);
    setDrafting(true);
    runDraft(++m_draftGeneration, m_idea->toPlainText().toStdString());
}

QCoro::Task<> NewTaskView::runDraft(std::uint64_t generation, std::string idea)
{
    QPointer<NewTaskView> self(this);
    sheets::SuggestedTaskDetails details;
    std::exception_ptr failure;
    try {
        details = co_await m_draftingModel.expand(std::move(idea), std::nullopt);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || self->m_draftGeneration != generation)
        co_return; // cancelled: nothing filled in, nothing said
    if (failure) {
        self->setDraftError(describeFailure(failure));
    } else {
        if (self->m_notes->toPlainText().isEmpty())
            self->m_notes->setPlainText(QString::fromStdString(details.notes));
        if (self->m_definitionOfDone->toPlainText().isEmpty())
            self->m_definitionOfDone->setPlainText(QString::fromStdString(details.definitionOfDone));
    }
    self->setDetailsExpanded(true);
    self->setDrafting(false);
}

void NewTaskView::save()
{
    if (!canSave() || isBusy() || m_drafting)
        return;
    setBusy(true);
    runSave();
}

QCoro::Task<> NewTaskView::runSave()
{
    QPointer<NewTaskView> self(this);
    WorkspaceModel *model = &m_model;
    const QString title = taskTitle();
    const QString notes = m_notes->toPlainText();
    const QString definitionOfDone = m_definitionOfDone->toPlainText();
    sheets::NewTaskFields fields{.boardId = m_project->selection(),
                                 .title = title,
                                 .notes = notes,
                                 .definitionOfDone = definitionOfDone,
                                 .status = m_status,
                                 .priority = m_priority->selection(),
                                 .issueType = displayedIssueType(),
                                 .planMarkdown = std::nullopt};
    const bool planWanted = m_includePlan->isChecked() || sheets::planRequested(m_idea->toPlainText());
    sheets::TaskDrafting &drafting = m_draftingModel;
    std::exception_ptr failure;
    try {
        if (planWanted && !drafting.unavailableReason()) {
            std::string empty;
            std::string instruction(sheets::kPlanInstruction);
            std::string context = sheets::planContext(title, notes, definitionOfDone);
            fields.planMarkdown =
                co_await drafting.revisePlan(std::move(empty), std::move(instruction), std::move(context));
        } else if (planWanted) {
            fields.planMarkdown =
                sheets::starterPlan(title.toStdString(), notes.toStdString(), definitionOfDone.toStdString());
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        self->setError(describeFailure(failure));
        self->setBusy(false);
        co_return;
    }

    const ops::NewTask task = sheets::newTask(fields);
    const std::string stagedTitle = title.toStdString();
    std::optional<std::string> refusal;
    if (fields.status == WorkStatus::sent) {
        try {
            model->store().requireAgentConnection();
            model->stage(ops::createTaskForAgent(task), stagedTitle);
        } catch (...) {
            refusal = describeFailure(std::current_exception());
        }
    } else {
        // The same key if the service's refusal turns it into a staged send.
        const std::string key = ops::appRequestKey();
        try {
            co_await model->send(ops::createTask(task, key));
        } catch (const ServiceFailure &e) {
            if (error_code::isAgentSetupCode(e.code)) {
                model->stage(ops::createTaskForAgent(task, key), stagedTitle);
                // Nothing is staged while the agent connection is down; the
                // sheet must not then close as if the task had been made.
                if (!model->window().pendingSend())
                    refusal = e.message;
            } else {
                refusal = e.message;
            }
        } catch (...) {
            refusal = describeFailure(std::current_exception());
        }
    }
    if (!self)
        co_return;
    if (refusal) {
        self->setError(refusal);
        self->setBusy(false);
        co_return;
    }
    if (!model->window().pendingSend())
        model->window().setSheet(std::nullopt);
    if (self)
        self->setBusy(false);
}

} // namespace quillmere::sheets

#include "moc_NewTaskView.cpp"
