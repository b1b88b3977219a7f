#include "ui/sheets/SendView.h"

#include "model/WorkspaceModel.h"
#include "service/BusyWork.h"
#include "ui/sheets/logic/NewTaskRules.h"
#include "ui/theme/AgentBrandLabel.h"
#include "ui/theme/Glass.h"
#include "ui/theme/Icons.h"
#include "ui/theme/TextStyle.h"
#include "ui/theme/core/ShownText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace icons = quillmere::theme::icons;

namespace quillmere::sheets {

using namespace theme;

namespace {

Agent brandOf(pairwell::PhoneAgent agent)
{
    return json::valueOf<Agent>(pairwell::json::textOf(agent)).value_or(Agent::claude);
}

QString agentLabel(const SendView::AgentChoice &agent)
{
    return agent ? QString::fromUtf8(displayTitle(brandOf(*agent))) : QStringLiteral("Default");
}

} // namespace

SendView::SendView(WorkspaceModel &model, QWidget *parent)
    : SheetView(model, 530, 24, 16, parent), m_taskTitle(new QLabel(body())), m_folderLine(new QWidget(body())),
      m_folder(new RoleLabel(QString(), TextStyle::caption, RoleLabel::Role::muted, m_folderLine)),
      m_folderSymbol(new QLabel), m_loading(new QProgressBar(body())), m_agentRow(new QWidget(body())),
      m_agentBrand(new AgentBrandLabel(Agent::claude, std::nullopt, 16, m_agentRow)),
      m_agent(new BoardDropdown<AgentChoice>(QStringLiteral("Agent"), QStringLiteral("terminal"), {}, std::nullopt,
                                             agentLabel, m_agentRow)),
      m_modelPicker(new BoardDropdown<ModelChoice>(
          QStringLiteral("Model"), QStringLiteral("cpu"), {}, std::nullopt,
          [this](const ModelChoice &id) {
              return QString::fromStdString(
                  sheets::modelLabel(id, m_choices.agent, sheets::modelsFor(m_options, m_choices.agent)));
          },
          m_agentRow)),
      m_comment(new QPlainTextEdit(body())), m_setupToggle(new DisclosureButton(QStringLiteral("Agent setup"), body())),
      m_setup(new QWidget(body())), m_send(new QPushButton(QStringLiteral("Send to agent"), body()))
{
    setObjectName(QStringLiteral("sendSheet"));
    column()->addWidget(new SheetTitle(
        model, QStringLiteral("Send to agent"), [this] { requestCancel(); }, body()));

    const auto &pending = model.window().pendingSend();
    m_taskTitle->setObjectName(QStringLiteral("sendTaskTitle"));
    m_taskTitle->setText(pending ? shownText(pending->title) : QStringLiteral("New task"));
    m_taskTitle->setTextFormat(Qt::PlainText);
    m_taskTitle->setWordWrap(true);
    m_taskTitle->setFont(textFont(TextStyle::headline));
    column()->addWidget(m_taskTitle);

    auto *folderRow = new QHBoxLayout(m_folderLine);
    folderRow->setContentsMargins(0, 0, 0, 0);
    folderRow->setSpacing(5);
    m_folderSymbol->setParent(m_folderLine);
    folderRow->addWidget(m_folderSymbol, 0, Qt::AlignTop);
    m_folder->setObjectName(QStringLiteral("sendWorkingFolder"));
    m_folder->setTextFormat(Qt::PlainText);
    m_folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_folder->setMaximumHeight(QFontMetrics(m_folder->font()).lineSpacing() * 2);
    folderRow->addWidget(m_folder, 1);
    m_folderLine->hide();
    column()->addWidget(m_folderLine);

    m_loading->setRange(0, 0);
    m_loading->setTextVisible(false);
    m_loading->setFixedSize(60, 6);
    column()->addWidget(m_loading);
    auto *agentRow = new QHBoxLayout(m_agentRow);
    agentRow->setContentsMargins(0, 0, 0, 0);
    agentRow->setSpacing(8);
    m_agentBrand->setFont(textFont(TextStyle::body));
    agentRow->addWidget(m_agentBrand);
    m_agent->setObjectName(QStringLiteral("sendAgent"));
    m_agent->setCompact(true);
    m_agent->setMinimumWidth(150);
    m_agent->setAgentBrand(
        [](const AgentChoice &agent) { return brandOf(agent.value_or(pairwell::PhoneAgent::claude)); });
    agentRow->addWidget(m_agent);
    m_modelPicker->setObjectName(QStringLiteral("sendModel"));
    m_modelPicker->setCompact(true);
    m_modelPicker->setMinimumWidth(260);
    agentRow->addWidget(m_modelPicker);
    agentRow->addStretch(1);
    m_agentRow->hide();
    column()->addWidget(m_agentRow);

    column()->addWidget(new RoleLabel(QStringLiteral("Revision request (optional)"), TextStyle::caption,
                                      RoleLabel::Role::muted, body()));
    m_comment->setObjectName(QStringLiteral("agentDispatchComment"));
    m_comment->setAccessibleName(QString::fromUtf8(sheets::kRevisionRequestField));
    m_comment->setPlaceholderText(QString::fromUtf8(sheets::kRevisionRequestExample));
    m_comment->setFrameShape(QFrame::NoFrame);
    m_comment->setTabChangesFocus(true);
    m_comment->setFont(textFont(TextStyle::body));
    m_comment->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    const int line = QFontMetrics(m_comment->font()).lineSpacing();
    m_comment->setMinimumHeight(2 * line + 8);
    m_comment->setMaximumHeight(4 * line + 8);
    auto *commentSurface = new SurfaceFrame(10, body());
    auto *commentInset = new QVBoxLayout(commentSurface);
    commentInset->setContentsMargins(12, 12, 12, 12);
    commentInset->addWidget(m_comment);
    ringWhileFocused(commentSurface, m_comment, 10);
    column()->addWidget(commentSurface);

    m_setupToggle->setObjectName(QStringLiteral("agentSetupToggle"));
    m_setupToggle->setFont(textFont(TextStyle::callout));
    column()->addWidget(m_setupToggle, 0, Qt::AlignLeft);
    auto *setupColumn = new QVBoxLayout(m_setup);
    setupColumn->setContentsMargins(0, 8, 0, 0);
    auto *refresh = new QPushButton(QStringLiteral("Refresh agents"), m_setup);
    refresh->setObjectName(QStringLiteral("refreshAgents"));
    refresh->setAutoDefault(false);
    setupColumn->addWidget(refresh, 0, Qt::AlignLeft);
    m_setup->hide();
    column()->addWidget(m_setup);

    m_send->setObjectName(QStringLiteral("sendToAgent"));
    glassPrimary(m_send, false);
    buttonRow(makeCancelButton(), m_send);

    connect(m_setupToggle, &DisclosureButton::toggled, this, &SendView::setSetupExpanded);
    connect(refresh, &QPushButton::clicked, this, &SendView::startLoad);
    connect(m_send, &QPushButton::clicked, this, &SendView::send);
    connect(m_comment, &QPlainTextEdit::textChanged, this, &SendView::updateSendEnabled);
    connect(m_agent, &BoardDropdownBase::selectionChanged, this, [this] {
        if (!m_updatingRows)
            chooseAgent(m_agent->selection());
    });
    connect(m_modelPicker, &BoardDropdownBase::selectionChanged, this, [this] {
        if (!m_updatingRows)
            chooseModel(m_modelPicker->selection());
    });
    connect(&model.store(), &WorkspaceStore::connectionChanged, this, &SendView::startLoad);
    connect(&model.store(), &WorkspaceStore::workspaceChanged, this, &SendView::workspaceChanged);
    if (const auto &workspace = model.store().workspace())
        m_seenRevision = workspace->revision;
    updateLook();
    updateRows();
    startLoad();
}

void SendView::updateLook()
{
    m_folderSymbol->setPixmap(icons::symbolPixmap(QStringLiteral("folder"), 11, paletteOf(this).muted(), 2));
}

void SendView::setSetupSection(QWidget *section)
{
    delete m_setupSection;
    m_setupSection = section;
    if (!section)
        return;
    section->setParent(m_setup);
    qobject_cast<QVBoxLayout *>(m_setup->layout())->insertWidget(0, section);
}

bool SendView::setupExpanded() const
{
    return m_setupToggle->isChecked();
}

void SendView::setSetupExpanded(bool expanded)
{
    if (m_setupToggle->isChecked() != expanded)
        m_setupToggle->setChecked(expanded);
    m_setup->setVisible(expanded);
}

void SendView::workspaceChanged()
{
    const auto &workspace = m_model.store().workspace();
    const std::optional<std::int64_t> revision =
        workspace ? std::optional<std::int64_t>(workspace->revision) : std::nullopt;
    updateSendEnabled();
    if (revision == m_seenRevision)
        return;
    m_seenRevision = revision;
    startLoad();
}

void SendView::startLoad()
{
    load();
}

QCoro::Task<> SendView::load()
{
    QPointer<SendView> self(this);
    const auto &pending = m_model.window().pendingSend();
    auto request = ops::agentOptions(pending ? sheets::stagedProject(pending->send) : std::nullopt);
    try {
        // Loads may overlap; whichever reply comes last is shown.
        const sheets::AgentOptions reply = co_await m_model.send(std::move(request));
        if (!self)
            co_return;
        self->m_options = reply;
        self->m_choices = sheets::reconcile(self->m_choices, reply);
        if (self->m_choices.showSetup)
            self->setSetupExpanded(true);
        self->setError(std::nullopt);
    } catch (...) {
        if (self)
            self->setError(describeFailure(std::current_exception()));
    }
    if (self)
        self->updateRows();
}

void SendView::chooseAgent(AgentChoice agent)
{
    if (agent == m_choices.agent)
        return;
    m_choices.agent = agent;
    m_choices.selectedModel.reset();
    updateRows();
}

void SendView::chooseModel(ModelChoice model)
{
    m_choices.selectedModel = std::move(model);
    updateRows();
}

void SendView::updateRows()
{
    m_updatingRows = true;
    const bool loaded = m_options.has_value();
    m_loading->setVisible(!loaded && errorText().isEmpty());
    m_folderLine->setVisible(loaded && !m_options->workingFolder.empty());
    if (loaded)
        m_folder->setText(shownText(m_options->workingFolder));
    const std::size_t agentCount = loaded ? m_options->availableAgents.size() : 0;
    m_agentRow->setVisible(agentCount > 0);
    const bool single = agentCount == 1;
    m_agentBrand->setVisible(single && m_choices.agent);
    if (m_choices.agent)
        m_agentBrand->setAgent(brandOf(*m_choices.agent));
    m_agent->setVisible(agentCount > 1);
    std::vector<AgentChoice> agents;
    if (loaded)
        for (pairwell::PhoneAgent agent : m_options->availableAgents)
            agents.emplace_back(agent);
    m_agent->setChoices(std::move(agents));
    m_agent->setSelection(m_choices.agent);

    const auto models = sheets::modelsFor(m_options, m_choices.agent);
    std::vector<ModelChoice> modelChoices{std::nullopt};
    for (const pairwell::AgentModelChoice &model : models)
        modelChoices.emplace_back(model.id);
    m_modelPicker->setVisible(!models.empty());
    m_modelPicker->setChoices(std::move(modelChoices));
    m_modelPicker->setSelection(m_choices.selectedModel);
    m_updatingRows = false;
    updateSendEnabled();
}

void SendView::updateSendEnabled()
{
    const auto &workspace = m_model.store().workspace();
    const bool ready = workspace && workspace->agentConnectionReady.value_or(false);
    m_send->setEnabled(sheets::canSend(ready, m_options.has_value(), m_comment->toPlainText()));
}

void SendView::cancel()
{
    // The staged write was never performed, so nothing is undone.
    m_model.window().setPendingSend(std::nullopt);
    m_model.window().setSheet(std::nullopt);
}

void SendView::send()
{
    if (isBusy() || !m_send->isEnabled())
        return;
    setBusy(true);
    runSend();
}

QCoro::Task<> SendView::runSend()
{
    QPointer<SendView> self(this);
    WorkspaceModel *model = &m_model;
    const AgentChoice agent = m_choices.agent;
    std::optional<std::string> chosenModel =
        sheets::modelToSend(m_choices.selectedModel, sheets::modelsFor(m_options, m_choices.agent));
    std::string comment = m_comment->toPlainText().toStdString();
    auto work = [self, model, agent, chosenModel = std::move(chosenModel),
                 comment = std::move(comment)]() mutable -> QCoro::Task<> {
        try {
            co_await model->finishSend(agent, std::move(chosenModel), std::move(comment));
        } catch (const ServiceFailure &e) {
            // What the agent lacks is set up in the rows the sheet folds away.
            if (self && error_code::isAgentSetupCode(e.code))
                self->setSetupExpanded(true);
            throw;
        }
    };
    return BusyWork::settle(QPointer<SheetView>(this), std::move(work));
}

} // namespace quillmere::sheets

#include "moc_SendView.cpp"
