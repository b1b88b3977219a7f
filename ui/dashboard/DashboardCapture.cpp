#include "ui/dashboard/DashboardCapture.h"

#include "model/WorkspaceModel.h"
#include "pairwell/json/Uuid.h"
#include "service/ServiceFailure.h"
#include "service/ops/AgentOperations.h"
#include "ui/theme/ButtonSymbol.h"
#include "ui/theme/Glass.h"
#include "ui/theme/RoleLabel.h"
#include "ui/theme/core/ViewLog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere::dashboard {

using namespace theme;

namespace {

// The idea field on its 9-point surface.
class IdeaField : public QLineEdit
{
public:
    explicit IdeaField(QWidget *parent) : QLineEdit(parent)
    {
        setFrame(false);
        setFixedHeight(34);
        setTextMargins(12, 0, 12, 0);
        setAttribute(Qt::WA_MacShowFocusRect, false);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            theme::paintSurface(painter, QRectF(rect()), 9, std::nullopt, paletteOf(this));
        }
        QLineEdit::paintEvent(event);
    }
};

} // namespace

DashboardCapture::DashboardCapture(quillmere::WorkspaceModel &model, std::string scope, QWidget *parent)
    : QWidget(parent), m_model(model), m_scope(std::move(scope)), m_requestKey(pairwell::newUuidText())
{
    setObjectName(QStringLiteral("dashboardCapture"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    col->addWidget(new RoleLabel(QStringLiteral("Quick add"), TextStyle::headline, RoleLabel::Role::text, this));

    m_row = new QWidget(this);
    auto *row = new QHBoxLayout(m_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    m_field = new IdeaField(m_row);
    m_field->setObjectName(QStringLiteral("captureIdea"));
    m_field->setPlaceholderText(QStringLiteral("What needs doing?"));
    m_field->setAccessibleName(QStringLiteral("To-do idea"));
    row->addWidget(m_field, 1);

    m_projectPicker = new theme::BoardDropdown<ProjectChoice>(
        QStringLiteral("Project for new task"), QStringLiteral("folder"), {ProjectChoice()}, ProjectChoice(),
        [this](const ProjectChoice &id) {
            return id ? QString::fromStdString(m_model.store().projectName(*id)) : QStringLiteral("Auto");
        },
        m_row);
    m_projectPicker->setObjectName(QStringLiteral("captureProject"));
    m_projectPicker->setCompact(true);
    m_projectPicker->setFixedWidth(176);
    row->addWidget(m_projectPicker);

    std::vector<PriorityChoice> priorities{PriorityChoice()};
    for (const Priority p : quillmere::kAllPriorities)
        priorities.emplace_back(p);
    m_priorityPicker = new theme::BoardDropdown<PriorityChoice>(
        QStringLiteral("Priority"), QStringLiteral("flag"), std::move(priorities), PriorityChoice(),
        [](const PriorityChoice &p) { return p ? QString::fromUtf8(quillmere::label(*p)) : QStringLiteral("Auto"); },
        m_row);
    m_priorityPicker->setObjectName(QStringLiteral("capturePriority"));
    m_priorityPicker->setCompact(true);
    m_priorityPicker->setFixedWidth(158);
    row->addWidget(m_priorityPicker);

    m_add = new QPushButton(QStringLiteral("Add to-do"), m_row);
    m_add->setObjectName(QStringLiteral("captureAdd"));
    theme::glassPrimary(m_add);
    theme::setButtonSymbol(m_add, QStringLiteral("plus"));
    m_add->setMinimumWidth(96);
    // While an add runs (up to a minute with an agent drafting) the button
    // holds a busy bar in place of its label.
    m_busy = new QProgressBar(m_add);
    m_busy->setObjectName(QStringLiteral("captureBusy"));
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setFixedSize(44, 6);
    m_busy->setAccessibleName(QStringLiteral("Adding to-do"));
    m_busy->hide();
    auto *inside = new QHBoxLayout(m_add);
    inside->setContentsMargins(0, 0, 0, 0);
    inside->addWidget(m_busy, 0, Qt::AlignCenter);
    row->addWidget(m_add);
    col->addWidget(m_row);

    m_message = new RoleLabel(QString(), theme::TextStyle::caption, RoleLabel::Role::muted, this);
    m_message->setObjectName(QStringLiteral("captureMessage"));
    m_message->setAccessibleDescription(QStringLiteral("updates frequently"));
    col->addWidget(m_message);

    connect(m_field, &QLineEdit::textChanged, this, [this] {
        resetRetry();
        updateControls();
    });
    connect(m_field, &QLineEdit::returnPressed, this, &DashboardCapture::add);
    connect(m_add, &QPushButton::clicked, this, &DashboardCapture::add);
    connect(m_projectPicker, &theme::BoardDropdownBase::selectionChanged, this, [this] {
        resetRetry();
        followTarget();
    });
    connect(m_priorityPicker, &theme::BoardDropdownBase::selectionChanged, this, &DashboardCapture::resetRetry);
    connect(&m_model.store(), &quillmere::WorkspaceStore::workspaceChanged, this, &DashboardCapture::followSnapshot);

    m_lastTarget = project();
    for (const std::string &id : [&] {
             std::vector<std::string> ids;
             if (const auto &w = m_model.store().workspace())
                 for (const auto &board : w->boards)
                     ids.push_back(board.id);
             return ids;
         }())
        m_boardIds.push_back(id);
    std::vector<ProjectChoice> choices{ProjectChoice()};
    for (const auto &id : m_boardIds)
        choices.emplace_back(id);
    m_projectPicker->setChoices(std::move(choices));
    updateControls();
}

std::optional<std::string> DashboardCapture::project() const
{
    const auto &workspace = m_model.store().workspace();
    return captureTarget(workspace ? &*workspace : nullptr, m_projectPicker->selection(), m_scope);
}

void DashboardCapture::setScope(const std::string &scope)
{
    if (scope == m_scope)
        return;
    m_scope = scope;
    m_projectPicker->setSelection(ProjectChoice());
    followTarget();
}

void DashboardCapture::followSnapshot()
{
    std::vector<std::string> ids;
    if (const auto &w = m_model.store().workspace())
        for (const auto &board : w->boards)
            ids.push_back(board.id);
    if (ids != m_boardIds) {
        m_boardIds = ids;
        std::vector<ProjectChoice> choices{ProjectChoice()};
        for (const auto &id : ids)
            choices.emplace_back(id);
        m_projectPicker->setChoices(std::move(choices));
        if (const ProjectChoice &picked = m_projectPicker->selection();
            picked && std::find(ids.begin(), ids.end(), *picked) == ids.end())
            m_projectPicker->setSelection(ProjectChoice());
    }
    followTarget();
}

void DashboardCapture::followTarget()
{
    const auto target = project();
    if (target != m_lastTarget) {
        m_lastTarget = target;
        resetRetry();
    }
    updateControls();
}

void DashboardCapture::resetRetry()
{
    m_requestKey = pairwell::newUuidText();
    m_retry.reset();
    if (m_failed)
        m_feedback.reset();
    updateControls();
}

void DashboardCapture::updateControls()
{
    const std::string idea = sheets::trimmedIdea(m_field->text().toStdString());
    const bool over = sheets::isOverCaptureLimit(idea);
    m_add->setEnabled(!idea.empty() && !over && project() && !m_saving);
    m_row->setEnabled(!m_saving);
    m_add->setText(m_saving ? QString() : QStringLiteral("Add to-do"));
    m_add->setAccessibleName(m_saving ? QStringLiteral("Adding to-do") : QStringLiteral("Add to-do"));
    if (m_saving)
        m_add->setIcon(QIcon());
    else if (m_add->icon().isNull())
        theme::setButtonSymbol(m_add, QStringLiteral("plus"));
    m_busy->setVisible(m_saving);
    m_add->setToolTip(m_model.store().agentConnectionReady() ? QStringLiteral("Draft with your default task agent")
                                                             : QStringLiteral("Save your task"));
    auto *message = static_cast<RoleLabel *>(m_message);
    if (over) {
        message->setText(QStringLiteral("Keep your idea to 2,000 characters."));
        message->setRole(RoleLabel::Role::danger);
    } else if (m_feedback) {
        message->setText(*m_feedback);
        message->setRole(m_failed ? RoleLabel::Role::danger : RoleLabel::Role::muted);
    } else {
        message->clear();
    }
    message->setVisible(!message->text().isEmpty());
}

void DashboardCapture::add()
{
    const std::string idea = sheets::trimmedIdea(m_field->text().toStdString());
    if (idea.empty() || sheets::isOverCaptureLimit(idea) || m_saving)
        return;
    const auto target = project();
    if (!target)
        return;
    const CaptureStart start{.idea = idea,
                             .autoProject = !m_projectPicker->selection().has_value(),
                             .priority = m_priorityPicker->selection(),
                             .target = *target};
    const std::string key = m_requestKey;
    const std::optional<PendingCapture> retry = m_retry;
    m_saving = true;
    m_model.window().setIsQuickAdding(true);
    m_feedback.reset();
    m_failed = false;
    updateControls();

    QPointer<DashboardCapture> self(this);
    quillmere::WorkspaceModel *model = &m_model;
    m_model.perform([self, model, start, key, retry]() -> QCoro::Task<> {
        PendingCapture capture;
        if (retry) {
            capture = *retry;
        } else {
            std::optional<AgentDraft> draft;
            if (model->store().agentConnectionReady()) {
                // Named, not a temporary in the co_await: see "g++ 12 and coroutines" in docs/architecture.md.
                auto request = ops::draftTask(start.idea, start.autoProject, !start.priority,
                                              start.autoProject ? std::nullopt : std::optional(start.target));
                try {
                    draft = co_await model->send(std::move(request));
                } catch (...) {
                    // Any failure to draft is no draft: the idea itself is saved.
                    qCInfo(lcWorkspaceViews, "The quick capture goes on without a draft: %s",
                           describeFailure(std::current_exception()).c_str());
                    draft.reset();
                }
            }
            const auto &workspace = model->store().workspace();
            capture = resolveCapture(start, draft, workspace ? &*workspace : nullptr);
        }
        std::exception_ptr failure;
        auto creation = captureRequest(capture, start.idea, key);
        try {
            co_await model->send(std::move(creation));
        } catch (...) {
            failure = std::current_exception();
        }
        if (self)
            self->finish(capture, key, failure);
        else
            model->window().setIsQuickAdding(false);
    });
}

void DashboardCapture::finish(const PendingCapture &sent, const std::string &key, const std::exception_ptr &failure)
{
    if (!failure) {
        m_feedback.reset();
        m_failed = false;
        m_saving = false;
        m_model.window().setIsQuickAdding(false);
        m_field->clear();
        m_projectPicker->setSelection(ProjectChoice());
        m_priorityPicker->setSelection(PriorityChoice());
        if (!sent.drafted && m_model.store().agentConnectionReady())
            m_feedback = QStringLiteral("Agent drafting was unavailable. Your original idea was saved.");
        // A success always starts the next add afresh, whatever changed.
        resetRetry();
        return;
    }
    if (m_requestKey == key)
        m_retry = sent;
    m_failed = true;
    m_feedback = QString::fromStdString(describeFailure(failure));
    m_saving = false;
    m_model.window().setIsQuickAdding(false);
    updateControls();
}

} // namespace quillmere::dashboard

#include "moc_DashboardCapture.cpp"
