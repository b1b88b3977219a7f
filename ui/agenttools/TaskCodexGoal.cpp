#include "ui/agenttools/TaskCodexGoal.h"

#include "model/WorkspaceModel.h"
#include "service/ops/Operations.h"
#include "ui/theme/ButtonSymbol.h"
#include "ui/theme/Divider.h"
#include "ui/theme/Glass.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Palette.h"
#include "ui/theme/RoleLabel.h"
#include "ui/theme/TextStyle.h"
#include "ui/theme/ThemedScrollView.h"
#include "ui/theme/core/ShownText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere::agenttools {

using namespace theme;

namespace {

constexpr int kGoalMargin = 18;

QLabel *goalHeading(const QString &text, TextStyle style, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(textFont(style, QFont::DemiBold));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

TaskCodexGoal::TaskCodexGoal(WorkspaceModel &model, std::string taskId, std::function<void()> close, QWidget *parent,
                             std::unique_ptr<GoalWatchTimer> timer)
    : QWidget(parent), m_dismiss(std::move(close)),
      m_notice(new RoleLabel(QString(), TextStyle::body, RoleLabel::Role::muted, this)),
      m_status(new RoleLabel(QString(), TextStyle::callout, RoleLabel::Role::muted, this)),
      m_error(new RoleLabel(QString(), TextStyle::callout, RoleLabel::Role::danger, this))
{
    setObjectName(QStringLiteral("taskCodexGoal"));
    setAccessibleName(QStringLiteral("Codex goal"));
    setFixedSize(kSize);
    WorkspaceModel *shared = &model;
    m_flow = new CodexGoalFlow(
        taskId, [shared]() -> const Workspace * {
            const auto &workspace = shared->store().workspace();
            return workspace ? &*workspace : nullptr;
        },
        [shared](std::string task, std::string run) -> QCoro::Task<codex_goal::Response> {
            auto request = ops::codexGoal(task, run);
            co_return co_await shared->send(std::move(request));
        },
        [shared](std::string task, std::string run, std::int64_t revision,
                 ops::GoalChange change) -> QCoro::Task<codex_goal::Response> {
            auto request = ops::changeCodexGoal(task, run, revision, change);
            co_return co_await shared->send(std::move(request));
        },
        std::move(timer), this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(new Divider(Qt::Horizontal, this));

    auto *scroll = new ThemedScrollView(Qt::Vertical, this);
    scroll->setTrackRole([](const theme::Palette &palette) { return palette.panelShade(); });
    scroll->setWidgetResizable(true);
    auto *page = new QWidget(scroll);
    auto *rows = new QVBoxLayout(page);
    rows->setContentsMargins(kGoalMargin, kGoalMargin, kGoalMargin, kGoalMargin);
    rows->setSpacing(12);
    // One of these shows at a time; the hidden ones take no room.
    rows->addWidget(buildGoal());
    rows->addWidget(buildForm());
    m_notice->setWordWrap(true);
    m_notice->setObjectName(QStringLiteral("codexGoalNotice"));
    rows->addWidget(m_notice);
    for (RoleLabel *label : {m_status, m_error}) {
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        rows->addWidget(label);
    }
    m_status->setObjectName(QStringLiteral("codexGoalStatus"));
    m_error->setObjectName(QStringLiteral("codexGoalError"));
    rows->addStretch(1);
    scroll->setWidget(page);
    page->setAutoFillBackground(false);
    column->addWidget(scroll, 1);
    column->addWidget(new Divider(Qt::Horizontal, this));
    column->addWidget(buildFooter());

    connect(&model.store(), &WorkspaceStore::workspaceChanged, m_flow, &CodexGoalFlow::snapshotChanged);
    connect(m_flow, &CodexGoalFlow::changed, this, &TaskCodexGoal::redraw);
    redraw();
    m_flow->start();
}

QWidget *TaskCodexGoal::buildHeader()
{
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(kGoalMargin, kGoalMargin, kGoalMargin, kGoalMargin);
    row->setSpacing(7);
    auto *symbol = new QLabel(header);
    symbol->setPixmap(theme::icons::symbolPixmap(QStringLiteral("target"), theme::textSize(TextStyle::title2),
                                          theme::paletteOf(this).text(), devicePixelRatioF()));
    row->addWidget(symbol);
    row->addWidget(goalHeading(QStringLiteral("Codex goal"), TextStyle::title2, header));
    row->addStretch(1);
    m_close = new QPushButton(QStringLiteral("Close"), header);
    m_close->setObjectName(QStringLiteral("closeCodexGoal"));
    connect(m_close, &QPushButton::clicked, this, [this] {
        if (m_dismiss)
            m_dismiss();
    });
    row->addWidget(m_close);
    return header;
}

QWidget *TaskCodexGoal::buildGoal()
{
    auto *page = new QWidget(this);
    m_goalPage = page;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    m_goalLabel = goalHeading(QString(), TextStyle::headline, page);
    m_goalLabel->setObjectName(QStringLiteral("codexGoalLabel"));
    column->addWidget(m_goalLabel);
    auto *card = new SurfaceFrame(9, page);
    auto *inside = new QVBoxLayout(card);
    inside->setContentsMargins(11, 11, 11, 11);
    m_goalObjective = new QLabel(card);
    m_goalObjective->setObjectName(QStringLiteral("codexGoalObjectiveText"));
    m_goalObjective->setTextFormat(Qt::PlainText);
    m_goalObjective->setWordWrap(true);
    m_goalObjective->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    inside->addWidget(m_goalObjective);
    column->addWidget(card);
    auto *usage = new QHBoxLayout;
    usage->setSpacing(10);
    m_tokens = new RoleLabel(QString(), TextStyle::footnote, RoleLabel::Role::muted, page);
    m_time = new RoleLabel(QString(), TextStyle::footnote, RoleLabel::Role::muted, page);
    m_tokens->setWordWrap(false);
    m_time->setWordWrap(false);
    m_tokens->setObjectName(QStringLiteral("codexGoalTokens"));
    m_time->setObjectName(QStringLiteral("codexGoalTime"));
    usage->addWidget(m_tokens);
    usage->addWidget(m_time);
    usage->addStretch(1);
    column->addLayout(usage);
    return page;
}

QWidget *TaskCodexGoal::buildForm()
{
    m_formPage = new QWidget(this);
    auto *column = new QVBoxLayout(m_formPage);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(goalHeading(QStringLiteral("What should Codex finish?"), TextStyle::headline, m_formPage));
    auto *editorCard = new SurfaceFrame(9, m_formPage);
    auto *editorInside = new QVBoxLayout(editorCard);
    editorInside->setContentsMargins(8, 8, 8, 8);
    m_objective = new QPlainTextEdit(editorCard);
    m_objective->setObjectName(QStringLiteral("codexGoalObjective"));
    m_objective->setAccessibleName(QStringLiteral("Goal objective"));
    m_objective->setFont(textFont(TextStyle::body));
    m_objective->setFrameShape(QFrame::NoFrame);
    m_objective->viewport()->setAutoFillBackground(false);
    m_objective->setAutoFillBackground(false);
    m_objective->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_objective->setTabChangesFocus(true);
    m_objective->setFixedHeight(92);
    editorInside->addWidget(m_objective);
    column->addWidget(editorCard);

    auto *budget = new QVBoxLayout;
    budget->setSpacing(5);
    budget->addWidget(goalHeading(QStringLiteral("Token budget"), TextStyle::callout, m_formPage));
    auto *fieldCard = new SurfaceFrame(9, m_formPage);
    auto *fieldInside = new QVBoxLayout(fieldCard);
    fieldInside->setContentsMargins(8, 8, 8, 8);
    m_budget = new QLineEdit(fieldCard);
    m_budget->setObjectName(QStringLiteral("codexGoalBudget"));
    m_budget->setAccessibleName(QStringLiteral("Token budget"));
    m_budget->setPlaceholderText(QStringLiteral("Optional"));
    m_budget->setFrame(false);
    fieldInside->addWidget(m_budget);
    budget->addWidget(fieldCard);
    m_budgetHint = new RoleLabel(QStringLiteral("Use 1,000 to 10,000,000 tokens."), TextStyle::caption,
                                 RoleLabel::Role::danger, m_formPage);
    m_budgetHint->setObjectName(QStringLiteral("codexGoalBudgetHint"));
    budget->addWidget(m_budgetHint);
    column->addLayout(budget);
    auto *explanation =
        new RoleLabel(QStringLiteral("Codex can continue this conversation across turns until the goal is complete or "
                                     "paused."),
                      TextStyle::callout, RoleLabel::Role::muted, m_formPage);
    explanation->setWordWrap(true);
    column->addWidget(explanation);

    connect(m_objective, &QPlainTextEdit::textChanged, this,
            [this] { m_flow->setObjective(m_objective->toPlainText()); });
    connect(m_budget, &QLineEdit::textChanged, m_flow, &CodexGoalFlow::setBudget);
    return m_formPage;
}

QWidget *TaskCodexGoal::buildFooter()
{
    auto *footer = new QWidget(this);
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(kGoalMargin, kGoalMargin, kGoalMargin, kGoalMargin);
    row->setSpacing(8);
    m_refresh = new QPushButton(QStringLiteral("Refresh"), footer);
    m_refresh->setObjectName(QStringLiteral("codexGoalRefresh"));
    theme::setButtonSymbol(m_refresh, QStringLiteral("arrow.clockwise"));
    connect(m_refresh, &QPushButton::clicked, m_flow, &CodexGoalFlow::refresh);
    row->addWidget(m_refresh);
    row->addStretch(1);
    m_pause = new QPushButton(QStringLiteral("Pause goal"), footer);
    m_pause->setObjectName(QStringLiteral("codexGoalPause"));
    m_resume = new QPushButton(QStringLiteral("Resume goal"), footer);
    m_resume->setObjectName(QStringLiteral("codexGoalResume"));
    theme::glassPrimary(m_resume);
    m_start = new QPushButton(QStringLiteral("Start goal"), footer);
    m_start->setObjectName(QStringLiteral("codexGoalStart"));
    theme::glassPrimary(m_start);
    connect(m_pause, &QPushButton::clicked, this, [this] { m_flow->change("pause"); });
    connect(m_resume, &QPushButton::clicked, this, [this] { m_flow->change("resume"); });
    connect(m_start, &QPushButton::clicked, this, [this] { m_flow->change("start"); });
    row->addWidget(m_pause);
    row->addWidget(m_resume);
    row->addWidget(m_start);
    return footer;
}

void TaskCodexGoal::redraw()
{
    using Display = CodexGoalFlow::Display;
    const Display display = m_flow->display();
    switch (display) {
    case Display::goal: {
        const codex_goal::Goal &goal = *m_flow->goal();
        m_goalLabel->setText(goalLabel(goal.status));
        m_goalObjective->setText(theme::shownText(QString::fromStdString(goal.objective)));
        const GoalUsage usage = goalUsage(goal);
        m_tokens->setText(usage.tokens);
        m_tokens->setVisible(!usage.tokens.isEmpty());
        m_time->setText(usage.time);
        m_time->setVisible(!usage.time.isEmpty());
        break;
    }
    case Display::form:
        m_budgetHint->setVisible(!validBudget(m_flow->budget()));
        break;
    case Display::noGoal:
    case Display::reading:
        m_notice->setText(display == Display::reading ? QStringLiteral("Reading the saved Codex conversation…")
                                                      : QStringLiteral("This conversation has no goal."));
        break;
    case Display::failed:
        break;
    }
    m_goalPage->setVisible(display == Display::goal);
    m_formPage->setVisible(display == Display::form);
    m_notice->setVisible(display == Display::reading || display == Display::noGoal);
    m_status->setText(m_flow->status().value_or(QString()));
    m_status->setVisible(m_flow->status().has_value());
    m_error->setText(theme::shownText(m_flow->error().value_or(QString())));
    m_error->setVisible(m_flow->error().has_value());

    using Button = CodexGoalFlow::Button;
    const Button button = m_flow->button();
    const bool enabled = m_flow->buttonEnabled();
    m_pause->setVisible(button == Button::pause);
    m_pause->setEnabled(button == Button::pause && enabled);
    m_resume->setVisible(button == Button::resume);
    m_resume->setEnabled(button == Button::resume && enabled);
    m_start->setVisible(button == Button::start);
    m_start->setEnabled(button == Button::start && enabled);
    m_refresh->setEnabled(m_flow->refreshEnabled());
}

QString TaskCodexGoal::shownText() const
{
    QStringList lines;
    if (m_notice->isVisibleTo(this))
        lines << m_notice->text();
    else if (m_goalPage->isVisibleTo(this))
        lines << m_goalLabel->text() << m_goalObjective->text();
    if (m_status->isVisibleTo(this))
        lines << m_status->text();
    if (m_error->isVisibleTo(this))
        lines << m_error->text();
    return lines.join(QLatin1Char('\n'));
}

} // namespace quillmere::agenttools

#include "moc_TaskCodexGoal.cpp"
