#include "ui/council/TaskAgentCouncilSheet.h"

#include "model/WorkspaceModel.h"
#include "pairwell/companion/runactions/CompanionCouncilReply.h"
#include "ui/task/MarkdownPlanPreview.h"
#include "ui/theme/AgentBrandLabel.h"
#include "ui/theme/AgentThinkingText.h"
#include "ui/theme/BoardDropdown.h"
#include "ui/theme/ButtonSymbol.h"
#include "ui/theme/Divider.h"
#include "ui/theme/Glass.h"
#include "ui/theme/GlassToggle.h"
#include "ui/theme/Palette.h"
#include "ui/theme/RoleLabel.h"
#include "ui/theme/TextStyle.h"
#include "ui/theme/ThemedScrollView.h"
#include "ui/theme/core/ShownText.h"

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

namespace quillmere::council {

using namespace theme;

namespace {

constexpr int kMargin = 18;

QString qs(const std::string &text)
{
    return theme::shownText(QString::fromStdString(text));
}

QVBoxLayout *columnOf(QWidget *widget, int spacing, int margin = 0)
{
    auto *column = new QVBoxLayout(widget);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(spacing);
    return column;
}

QLabel *textLabel(const QString &text, TextStyle style, QWidget *parent, QFont::Weight weight = QFont::Normal)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(textFont(style, weight));
    return label;
}

RoleLabel *mutedLabel(const QString &text, TextStyle style, QWidget *parent)
{
    auto *label = new RoleLabel(text, style, RoleLabel::Role::muted, parent);
    label->setWordWrap(true);
    return label;
}

QLabel *selectable(QLabel *label)
{
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

AgentBrandLabel *brand(Agent agent, QWidget *parent)
{
    auto *label = new AgentBrandLabel(agent, std::nullopt, 16, parent);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

QPushButton *plainButton(const QString &title, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setAccessibleName(title);
    return button;
}

// A labelled block of exactly the text that is shared.
QWidget *excerpt(const QString &label, const QString &text, QWidget *parent)
{
    auto *card = new SurfaceFrame(9, parent);
    auto *column = columnOf(card, 6, 10);
    column->addWidget(textLabel(label, TextStyle::body, card, QFont::DemiBold));
    column->addWidget(selectable(textLabel(text, TextStyle::body, card)));
    return card;
}

// One adviser's line: name, model and effort, and the state when given.
QHBoxLayout *seatLine(const Seat &seat, const std::optional<QString> &state, QWidget *parent)
{
    auto *line = new QHBoxLayout;
    line->setSpacing(7);
    line->addWidget(brand(seat.agent, parent), 0, Qt::AlignVCenter);
    QString text = qs(seat.modelTitle);
    if (!seat.effort.empty()) // an agent that takes no effort (Gemini) shows none
        text += QStringLiteral(" · ") + effortLabel(seat.effort);
    auto *model = mutedLabel(text, TextStyle::caption, parent);
    model->setWordWrap(false);
    model->setToolTip(qs(seat.effectiveModel));
    line->addWidget(model, 0, Qt::AlignVCenter);
    line->addStretch(1);
    if (state) {
        if (seat.stateIs(SeatState::working)) {
            // Drawn still when the user asks for reduced motion.
            auto *thinking = new AgentThinkingText(*state, theme::GleamSchedule{.sweep = 1.3, .cycle = 3,
                                                                                .frameInterval = 1.0 / 30.0},
                                                   parent);
            thinking->setFont(textFont(TextStyle::caption));
            line->addWidget(thinking, 0, Qt::AlignVCenter);
        } else {
            auto *label = mutedLabel(*state, TextStyle::caption, parent);
            label->setWordWrap(false);
            line->addWidget(label, 0, Qt::AlignVCenter);
        }
    }
    return line;
}

QHBoxLayout *usageRow(const AgentRun::Usage &usage, QWidget *parent)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    for (const QString &text : usageTexts(usage)) {
        auto *label = mutedLabel(text, TextStyle::caption, parent);
        label->setWordWrap(false);
        row->addWidget(label);
    }
    row->addStretch(1);
    return row;
}

// A list of rows on one card, a rule between two rows.
SurfaceFrame *rowList(qreal radius, QWidget *parent)
{
    auto *list = new SurfaceFrame(radius, parent);
    columnOf(list, 0);
    return list;
}

void addRow(SurfaceFrame *list, QWidget *row, bool last)
{
    auto *column = static_cast<QVBoxLayout *>(list->layout());
    column->addWidget(row);
    if (!last)
        column->addWidget(new Divider(Qt::Horizontal, list));
}

} // namespace

struct TaskAgentCouncilSheet::SeatControls
{
    Agent agent = Agent::claude;
    QWidget *row = nullptr;
    BoardDropdown<std::string> *model = nullptr;
    BoardDropdown<std::string> *effort = nullptr;
};

struct TaskAgentCouncilSheet::ConfigurationControls
{
    std::vector<SeatControls> seats;
    BoardDropdown<Agent> *synthesis = nullptr;
    GlassToggle *title = nullptr;
    GlassToggle *notes = nullptr;
    GlassToggle *plan = nullptr;
    std::vector<std::pair<std::string, GlassToggle *>> files;
};

TaskAgentCouncilSheet::TaskAgentCouncilSheet(WorkspaceModel &model, TaskAgentCouncil::Inputs inputs,
                                             std::function<void()> close, QWidget *parent,
                                             std::unique_ptr<CouncilTimer> timer)
    : QWidget(parent), m_close(std::move(close)),
      m_council(new TaskAgentCouncil(model, std::move(inputs), std::move(timer), this))
{
    setObjectName(QStringLiteral("taskAgentCouncil"));
    setAccessibleName(QStringLiteral("Agent Council"));
    setAutoFillBackground(false);
    setMaximumWidth(kSide);
    auto *column = columnOf(this, 0);
    column->addWidget(buildHeader());
    column->addWidget(new Divider(Qt::Horizontal, this));
    m_scroll = new ThemedScrollView(Qt::Vertical, this);
    m_scroll->setObjectName(QStringLiteral("councilContent"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setTrackRole([](const theme::Palette &palette) { return palette.panelShade(); });
    m_content = new QWidget;
    m_contentColumn = columnOf(m_content, 15, kMargin);
    m_notice = mutedLabel(QString(), TextStyle::body, m_content);
    m_contentColumn->addWidget(m_notice);
    m_contentColumn->addStretch(1);
    m_scroll->setWidget(m_content);
    m_content->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);
    column->addWidget(new Divider(Qt::Horizontal, this));
    column->addWidget(buildFooter());
    connect(m_council, &TaskAgentCouncil::changed, this, &TaskAgentCouncilSheet::redraw);
    redraw();
    m_council->open();
}

TaskAgentCouncilSheet::~TaskAgentCouncilSheet()
{
    m_council->disconnect(this);
    m_council->close();
}

QSize TaskAgentCouncilSheet::minimumSizeHint() const
{
    return {480, 320};
}

QWidget *TaskAgentCouncilSheet::buildHeader()
{
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    auto *title = textLabel(QStringLiteral("Agent Council"), TextStyle::title2, header, QFont::DemiBold);
    title->setWordWrap(false);
    row->addWidget(title);
    row->addStretch(1);
    m_headerButton = plainButton(QStringLiteral("Close"), header);
    m_headerButton->setObjectName(QStringLiteral("councilClose"));
    connect(m_headerButton, &QPushButton::clicked, this, &TaskAgentCouncilSheet::requestCancel);
    row->addWidget(m_headerButton);
    return header;
}

QWidget *TaskAgentCouncilSheet::buildFooter()
{
    auto *footer = new QWidget(this);
    auto *column = columnOf(footer, 8, kMargin);
    m_error = new RoleLabel(QString(), TextStyle::caption, RoleLabel::Role::danger, footer);
    m_error->setObjectName(QStringLiteral("councilError"));
    m_error->setWordWrap(true);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_error->hide();
    column->addWidget(m_error);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    const struct
    {
        FooterButton button;
        const char *title;
        const char *id;
        bool primary;
    } buttons[] = {
        {FooterButton::back, "Back", "councilBack", false},
        {FooterButton::start, "Start consultation", "councilStart", true},
        {FooterButton::cancel, "Cancel consultation", "councilCancel", false},
        {FooterButton::updateRecommendation, "Update recommendation", "councilUpdateRecommendation", false},
        {FooterButton::newConsultation, "New consultation", "councilNew", false},
        {FooterButton::viewLast, "View last consultation", "councilViewLast", false},
        {FooterButton::review, "Review consultation", "councilReview", true},
    };
    for (const auto &b : buttons) {
        QPushButton *button = plainButton(QString::fromUtf8(b.title), footer);
        button->setObjectName(QString::fromLatin1(b.id));
        if (b.primary)
            theme::glassPrimary(button, false);
        button->hide();
        row->addWidget(button);
        m_buttons[b.button] = button;
    }
    m_buttons[FooterButton::review]->setGraphicsEffect(new QGraphicsOpacityEffect(m_buttons[FooterButton::review]));
    TaskAgentCouncil *council = m_council;
    connect(m_buttons[FooterButton::back], &QPushButton::clicked, council, &TaskAgentCouncil::back);
    connect(m_buttons[FooterButton::start], &QPushButton::clicked, council, &TaskAgentCouncil::start);
    connect(m_buttons[FooterButton::cancel], &QPushButton::clicked, council, [council] {
        if (council->state().run)
            council->cancel(*council->state().run);
    });
    connect(m_buttons[FooterButton::updateRecommendation], &QPushButton::clicked, council, [council] {
        if (council->state().run)
            council->retry(*council->state().run, std::string(kSynthesisRole));
    });
    connect(m_buttons[FooterButton::newConsultation], &QPushButton::clicked, council,
            [council] { council->setEditing(true); });
    connect(m_buttons[FooterButton::viewLast], &QPushButton::clicked, council,
            [council] { council->setEditing(false); });
    connect(m_buttons[FooterButton::review], &QPushButton::clicked, council, &TaskAgentCouncil::prepare);
    column->addLayout(row);
    return footer;
}

void TaskAgentCouncilSheet::requestCancel()
{
    // A consultation that runs goes on in the service.
    if (m_close)
        m_close();
}

void TaskAgentCouncilSheet::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        requestCancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TaskAgentCouncilSheet::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), theme::paletteOf(this).panelShade());
}

QWidget *TaskAgentCouncilSheet::seatCard(Agent agent) const
{
    const auto it = m_cards.find(agent);
    return it == m_cards.end() ? nullptr : it->second.data();
}

// The page going may hold the button whose press replaced it.
void TaskAgentCouncilSheet::replacePage(QPointer<QWidget> &slot, QWidget *page)
{
    if (QWidget *old = slot) {
        old->hide();
        m_contentColumn->removeWidget(old);
        old->deleteLater();
    }
    slot = page;
    if (page)
        m_contentColumn->insertWidget(m_contentColumn->count() - 1, page);
}

void TaskAgentCouncilSheet::redraw()
{
    const CouncilState &s = m_council->state();
    const bool openedForRun = m_council->openedForRun();
    const Phase phase = phaseOf(s.review.has_value(), s.editing, s.run.has_value(), s.options.has_value(),
                                s.error.has_value());

    m_headerButton->setText(headerButtonTitle(s.run));
    m_headerButton->setAccessibleName(m_headerButton->text());

    if (s.options && !(m_shownOptions == s.options)) {
        m_shownOptions = s.options;
        buildConfiguration(*s.options);
    }
    if (m_configurationPage) {
        m_configurationPage->setVisible(phase == Phase::configuration);
        updateConfiguration();
    }

    if (phase == Phase::review && !(m_shownReview == s.review)) {
        m_shownReview = s.review;
        replacePage(m_reviewPage, buildReview(*s.review));
    } else if (phase != Phase::review && m_reviewPage) {
        m_shownReview.reset();
        replacePage(m_reviewPage, nullptr);
    }

    std::optional<Agent> opened;
    for (Agent agent : s.expanded)
        if (!m_shownExpanded.contains(agent))
            opened = agent;
    if (phase == Phase::run
        && (!m_runPage || !(m_shownRun == s.run) || m_shownExpanded != s.expanded || m_shownBusy != s.busy)) {
        m_shownRun = s.run;
        m_shownBusy = s.busy;
        // The page is built anew: the keyboard stays on the same seat's
        // control, and the reader where they were (unless an answer opens).
        QWidget *focused = focusWidget();
        if (m_runPage && focused && m_runPage->isAncestorOf(focused))
            m_runFocus = RunFocus{focused->objectName(), focused->property(kSeatProperty).toString()};
        else if (focused != m_scroll)
            m_runFocus.reset();
        const int scrolled = m_scroll->verticalScrollBar()->value();
        replacePage(m_runPage, buildRun(*s.run));
        restoreRunFocus(scrolled);
    } else if (phase != Phase::run && m_runPage) {
        m_shownRun.reset();
        m_cards.clear();
        replacePage(m_runPage, nullptr);
    }
    m_shownExpanded = s.expanded;
    if (phase == Phase::run && opened)
        scrollToCard(*opened);

    m_notice->setVisible(phase == Phase::loading || phase == Phase::unavailable);
    m_notice->setText(phase == Phase::unavailable ? QStringLiteral("Advisers unavailable")
                                                  : QStringLiteral("Loading advisers…"));

    m_error->setText(s.error.value_or(QString()));
    m_error->setVisible(s.error.has_value());
    for (auto &[kind, button] : m_buttons)
        button->hide();
    for (FooterButton kind : footerButtons(s.review.has_value(), s.editing, s.run, openedForRun))
        m_buttons[kind]->show();
    for (FooterButton kind : {FooterButton::back, FooterButton::cancel, FooterButton::updateRecommendation,
                              FooterButton::newConsultation, FooterButton::viewLast})
        m_buttons[kind]->setEnabled(!s.busy);
    m_buttons[FooterButton::start]->setEnabled(m_council->canStart());
    QPushButton *review = m_buttons[FooterButton::review];
    review->setEnabled(m_council->canReview());
    // The theme draws a disabled primary button at full strength; this one
    // is dimmed so an unready question reads as such.
    static_cast<QGraphicsOpacityEffect *>(review->graphicsEffect())
        ->setOpacity(review->isEnabled() ? 1.0 : kReviewDisabledOpacity);
}

void TaskAgentCouncilSheet::buildConfiguration(const Options &options)
{
    m_controls = std::make_unique<ConfigurationControls>();
    auto *page = new QWidget(m_content);
    page->setObjectName(QStringLiteral("councilConfiguration"));
    auto *column = columnOf(page, 12);
    TaskAgentCouncil *council = m_council;

    column->addWidget(textLabel(QStringLiteral("Question"), TextStyle::headline, page));
    auto *box = new SurfaceFrame(8, page);
    box->setFill(Qt::transparent);
    auto *boxColumn = columnOf(box, 0, 8);
    m_editor = new QPlainTextEdit(box);
    m_editor->setObjectName(QStringLiteral("councilQuestion"));
    m_editor->setAccessibleName(QStringLiteral("Question"));
    m_editor->setPlaceholderText(QStringLiteral("What would you like the advisers to consider?"));
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editor->setTabChangesFocus(true);
    m_editor->setFont(textFont(TextStyle::body));
    m_editor->viewport()->setAutoFillBackground(false);
    m_editor->setFixedHeight(72 - 16);
    m_editor->setPlainText(council->state().question);
    connect(m_editor, &QPlainTextEdit::textChanged, council,
            [this, council] { council->setQuestion(m_editor->toPlainText()); });
    boxColumn->addWidget(m_editor);
    column->addWidget(box);

    column->addWidget(textLabel(QStringLiteral("Advisers"), TextStyle::headline, page));
    SurfaceFrame *advisers = rowList(10, page);
    for (std::size_t i = 0; i < options.seats.size(); ++i) {
        const SeatOptions &seat = options.seats[i];
        SeatControls controls{.agent = seat.agent, .row = new QWidget(advisers)};
        auto *row = new QHBoxLayout(controls.row);
        row->setContentsMargins(9, 9, 9, 9);
        row->setSpacing(8);
        auto *name = new QWidget(controls.row);
        name->setFixedWidth(114);
        auto *nameColumn = columnOf(name, 4);
        nameColumn->addWidget(brand(seat.agent, name));
        nameColumn->addWidget(mutedLabel(seat.installed ? QStringLiteral("Installed") : QStringLiteral("Unavailable"),
                                         TextStyle::caption, name));
        row->addWidget(name);
        row->addSpacing(4);
        row->addStretch(1);
        controls.model = new BoardDropdown<std::string>(
            agentName(seat.agent) + QStringLiteral(" model"), QStringLiteral("cpu"), {}, seat.model,
            [seat](const std::string &id) { return theme::shownText(modelLabel(seat, id)); }, controls.row);
        controls.model->setCompact(true);
        controls.model->setFixedWidth(204);
        controls.effort = new BoardDropdown<std::string>(
            agentName(seat.agent) + QStringLiteral(" reasoning effort"), QStringLiteral("slider.horizontal.3"), {},
            seat.effort, [](const std::string &effort) { return effortLabel(effort); }, controls.row);
        controls.effort->setCompact(true);
        controls.effort->setFixedWidth(148);
        auto *model = controls.model;
        auto *effort = controls.effort;
        const Agent agent = seat.agent;
        connect(model, &theme::BoardDropdownBase::chosen, council,
                [council, model, agent] { council->setModel(agent, model->selection()); });
        connect(effort, &theme::BoardDropdownBase::chosen, council,
                [council, effort, agent] { council->setEffort(agent, effort->selection()); });
        row->addWidget(controls.model);
        row->addWidget(controls.effort);
        controls.row->setEnabled(seat.installed);
        addRow(advisers, controls.row, i + 1 == options.seats.size());
        m_controls->seats.push_back(controls);
    }
    column->addWidget(advisers);

    auto *synthesisRow = new QHBoxLayout;
    auto *by = textLabel(QStringLiteral("Recommendation by"), TextStyle::body, page, QFont::DemiBold);
    by->setWordWrap(false);
    synthesisRow->addWidget(by);
    synthesisRow->addStretch(1);
    m_controls->synthesis = new BoardDropdown<Agent>(QStringLiteral("Recommendation by"), QStringLiteral("person.2"),
                                                     synthesisChoices(options), council->state().synthesis,
                                                     [](const Agent &agent) { return agentName(agent); }, page);
    m_controls->synthesis->setCompact(true);
    m_controls->synthesis->setFixedWidth(174);
    m_controls->synthesis->setAgentBrand([](const Agent &agent) { return agent; });
    auto *synthesis = m_controls->synthesis;
    connect(synthesis, &theme::BoardDropdownBase::chosen, council,
            [council, synthesis] { council->setSynthesis(synthesis->selection()); });
    synthesisRow->addWidget(synthesis);
    column->addLayout(synthesisRow);
    column->addWidget(new Divider(Qt::Horizontal, page));

    column->addWidget(textLabel(QStringLiteral("Include context"), TextStyle::headline, page));
    auto *toggles = new QHBoxLayout;
    toggles->setSpacing(13);
    m_controls->title = new GlassToggle(QStringLiteral("Task title"), page);
    m_controls->notes = new GlassToggle(QStringLiteral("Notes"), page);
    m_controls->plan = new GlassToggle(QStringLiteral("Plan"), page);
    connect(m_controls->title, &QAbstractButton::clicked, council, &TaskAgentCouncil::setIncludeTitle);
    connect(m_controls->notes, &QAbstractButton::clicked, council, &TaskAgentCouncil::setIncludeNotes);
    connect(m_controls->plan, &QAbstractButton::clicked, council, &TaskAgentCouncil::setIncludePlan);
    toggles->addWidget(m_controls->title);
    toggles->addWidget(m_controls->notes);
    toggles->addWidget(m_controls->plan);
    toggles->addStretch(1);
    column->addLayout(toggles);
    for (const pairwell::TaskFile &file : options.files) {
        auto *toggle = new GlassToggle(qs(file.name), page);
        toggle->setObjectName(QStringLiteral("councilFile"));
        const std::string id = file.id;
        connect(toggle, &QAbstractButton::clicked, council,
                [council, id](bool on) { council->setFileChosen(id, on); });
        column->addWidget(toggle, 0, Qt::AlignLeft);
        m_controls->files.emplace_back(file.id, toggle);
    }
    replacePage(m_configurationPage, page);
}

void TaskAgentCouncilSheet::updateConfiguration()
{
    const CouncilState &s = m_council->state();
    if (!m_controls || !s.options)
        return;
    for (std::size_t i = 0; i < m_controls->seats.size() && i < s.options->seats.size(); ++i) {
        const SeatOptions &seat = s.options->seats[i];
        SeatControls &c = m_controls->seats[i];
        std::vector<std::string> ids;
        for (const auto &choice : m_council->modelChoices(seat))
            ids.push_back(choice.id);
        const std::string model = m_council->selectedModel(seat);
        const std::vector<std::string> efforts = m_council->supportedEfforts(seat, model);
        const QSignalBlocker blockModel(c.model);
        const QSignalBlocker blockEffort(c.effort);
        if (c.model->choices() != ids)
            c.model->setChoices(ids);
        c.model->setSelection(model);
        c.model->setEnabled(ids.size() >= 2);
        if (c.effort->choices() != efforts)
            c.effort->setChoices(efforts);
        const std::string effort = m_council->selectedEffort(seat);
        c.effort->setSelection(effort);
        c.effort->setEnabled(efforts.size() >= 2);
        c.effort->setVisible(!effort.empty());
    }
    {
        const QSignalBlocker block(m_controls->synthesis);
        m_controls->synthesis->setSelection(s.synthesis);
    }
    const WorkItem &task = m_council->task();
    m_controls->title->setChecked(s.includeTitle);
    m_controls->notes->setChecked(s.includeNotes);
    m_controls->notes->setEnabled(!task.notes.empty());
    m_controls->plan->setChecked(s.includePlan);
    m_controls->plan->setEnabled(task.planMarkdown && !task.planMarkdown->empty());
    for (auto &[id, toggle] : m_controls->files) {
        const bool chosen = s.files.contains(id);
        toggle->setChecked(chosen);
        toggle->setEnabled(chosen || s.files.size() < kMaxFiles);
    }
    if (m_editor && m_editor->toPlainText() != s.question) {
        const QSignalBlocker block(m_editor);
        m_editor->setPlainText(s.question);
    }
}

QWidget *TaskAgentCouncilSheet::buildReview(const Review &review)
{
    auto *page = new QWidget(m_content);
    page->setObjectName(QStringLiteral("councilReviewPage"));
    auto *column = columnOf(page, 13);
    column->addWidget(textLabel(QStringLiteral("Review what you’ll share"), TextStyle::headline, page));
    column->addWidget(excerpt(QStringLiteral("Question"), qs(review.question), page));
    if (review.context.empty())
        column->addWidget(mutedLabel(QStringLiteral("Only the question goes to the advisers."), TextStyle::callout,
                                     page));
    for (const SharedContext &shared : review.context)
        column->addWidget(excerpt(qs(shared.name), qs(shared.text), page));
    SurfaceFrame *seats = rowList(9, page);
    for (std::size_t i = 0; i < review.seats.size(); ++i) {
        const Seat &seat = review.seats[i];
        auto *row = new QWidget(seats);
        auto *line = seatLine(seat, seat.installed ? std::nullopt : std::optional(QStringLiteral("Unavailable")), row);
        line->setContentsMargins(9, 9, 9, 9);
        row->setLayout(line);
        addRow(seats, row, seat.agent == review.seats.back().agent);
    }
    column->addWidget(seats);
    column->addWidget(mutedLabel(agentName(review.synthesis)
                                     + QStringLiteral(" also receives the advisers’ answers to write the recommendation."),
                                 TextStyle::callout, page));
    return page;
}

QWidget *TaskAgentCouncilSheet::buildRun(const Run &run)
{
    auto *page = new QWidget(m_content);
    page->setObjectName(QStringLiteral("councilRunPage"));
    auto *column = columnOf(page, 13);
    auto *state = textLabel(runStateLabel(run.state), TextStyle::headline, page);
    state->setObjectName(QStringLiteral("councilRunState"));
    column->addWidget(state);
    column->addWidget(selectable(textLabel(qs(run.question), TextStyle::callout, page)));
    if (run.recommendation) {
        auto *card = new SurfaceFrame(9, page);
        card->setObjectName(QStringLiteral("councilRecommendation"));
        auto *cardColumn = columnOf(card, 8, 10);
        cardColumn->addWidget(textLabel(QStringLiteral("Recommendation by ") + agentName(run.synthesis),
                                        TextStyle::body, card, QFont::DemiBold));
        const std::string shown = pairwell::CompanionCouncilReply::recommendationText(*run.recommendation);
        cardColumn->addWidget(new task::MarkdownPlanPreview(QString::fromStdString(shown), false, 7, card));
        column->addWidget(card);
        if (run.synthesisUsage)
            column->addLayout(usageRow(*run.synthesisUsage, page));
    }
    if (run.failure) {
        auto *failure = new RoleLabel(qs(*run.failure), TextStyle::body, RoleLabel::Role::danger, page);
        failure->setWordWrap(true);
        column->addWidget(failure);
    }
    if (run.stateIs(RunState::consulting) && !run.recommendation)
        column->addWidget(mutedLabel(agentName(run.synthesis)
                                         + QStringLiteral(" writes the recommendation after the advisers reply."),
                                     TextStyle::caption, page));
    m_cards.clear();
    for (const Seat &seat : run.seats) {
        QWidget *card = seatCardOf(run, seat, page);
        m_cards[seat.agent] = card;
        column->addWidget(card);
    }
    return page;
}

QWidget *TaskAgentCouncilSheet::seatCardOf(const Run &run, const Seat &seat, QWidget *parent)
{
    const CouncilState &s = m_council->state();
    TaskAgentCouncil *council = m_council;
    auto *card = new SurfaceFrame(9, parent);
    card->setObjectName(QStringLiteral("councilSeat"));
    auto *column = columnOf(card, 8, 10);
    column->addLayout(seatLine(seat, seatStateLabel(seat.state), card));
    if (seat.failure)
        column->addWidget(mutedLabel(qs(*seat.failure), TextStyle::caption, card));
    if (seat.usage)
        column->addLayout(usageRow(*seat.usage, card));
    if (seat.answer) {
        const bool open = s.expanded.contains(seat.agent);
        auto *toggle = plainButton(open ? QStringLiteral("Hide answer") : QStringLiteral("Read answer"), card);
        toggle->setObjectName(QStringLiteral("councilAnswer"));
        toggle->setProperty(kSeatProperty, QString::fromStdString(std::string(json::textOf(seat.agent))));
        theme::setButtonSymbol(toggle, QStringLiteral("text.alignleft"));
        const Agent agent = seat.agent;
        connect(toggle, &QPushButton::clicked, council, [council, agent] { council->toggleAnswer(agent); });
        column->addWidget(toggle, 0, Qt::AlignLeft);
        // The answer exactly as the adviser wrote it.
        if (open)
            column->addWidget(new task::MarkdownPlanPreview(QString::fromStdString(*seat.answer), false, 7, card));
    }
    if (offersRetry(run, seat, m_council->openedForRun())) {
        auto *retry = plainButton(QStringLiteral("Retry ") + agentName(seat.agent), card);
        retry->setObjectName(QStringLiteral("councilRetry"));
        retry->setProperty(kSeatProperty, QString::fromStdString(std::string(json::textOf(seat.agent))));
        theme::setButtonSymbol(retry, QStringLiteral("arrow.clockwise"));
        retry->setEnabled(!s.busy);
        const std::string agent(json::textOf(seat.agent));
        connect(retry, &QPushButton::clicked, council, [council, agent] {
            if (council->state().run)
                council->retry(*council->state().run, agent);
        });
        column->addWidget(retry, 0, Qt::AlignLeft);
    }
    return card;
}

void TaskAgentCouncilSheet::restoreRunFocus(int scrolled)
{
    // Again once the new page has its final geometry; an answer being
    // opened scrolls after this.
    QTimer::singleShot(0, this, [this, scrolled] {
        m_contentColumn->activate();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        m_scroll->verticalScrollBar()->setValue(scrolled);
    });
    m_scroll->verticalScrollBar()->setValue(scrolled);
    if (!m_runFocus)
        return;
    QWidget *target = nullptr;
    for (auto *w : m_runPage->findChildren<QWidget *>(m_runFocus->name))
        if (w->property(kSeatProperty).toString() == m_runFocus->seat)
            target = w;
    if (target && target->isEnabled()) {
        target->setFocus(Qt::OtherFocusReason);
        m_runFocus.reset();
    } else if (target) {
        // A control disabled while a request runs gets the keyboard back
        // when it is enabled again; until then it waits in the content.
        m_scroll->setFocus(Qt::OtherFocusReason);
    } else
        m_runFocus.reset();
}

// Opening an answer brings its seat's card to the top, once the new page
// has its final geometry.
void TaskAgentCouncilSheet::scrollToCard(Agent agent)
{
    QTimer::singleShot(0, this, [this, agent] {
        QWidget *card = seatCard(agent);
        if (!card)
            return;
        m_contentColumn->activate();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        m_scroll->verticalScrollBar()->setValue(card->mapTo(m_content, QPoint(0, 0)).y());
    });
}

} // namespace quillmere::council

#include "moc_TaskAgentCouncilSheet.cpp"
