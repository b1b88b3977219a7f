#include "ui/conversation/ConversationComposer.h"

#include "model/WorkspaceModel.h"
#include "model/WorkspaceSheet.h"
#include "service/BuildInfo.h"
#include "ui/conversation/logic/ConversationTexts.h"
#include "ui/conversation/logic/TaskConversationController.h"
#include "ui/theme/BoardDropdown.h"
#include "ui/theme/ButtonSymbol.h"
#include "ui/theme/Divider.h"
#include "ui/theme/Glass.h"
#include "ui/theme/IconButton.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Palette.h"
#include "ui/theme/TextStyle.h"
#include "ui/theme/core/ShownText.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>
#include <QToolButton>
#include <QVBoxLayout>

namespace icons = quillmere::theme::icons;

namespace quillmere::conversation {

using namespace theme;

namespace {

constexpr int kInset = 24;
constexpr int kMaxWidth = 760;
constexpr int kPickerSpacing = 6;
constexpr int kSendGap = 8; // the least between the pickers and the send control on one line
constexpr int kTextBoxPadding = 11;
constexpr qreal kTextBoxRadius = 18;

QLabel *caption(const QString &text, QWidget *parent, bool strong = false, bool muted = false)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(textFont(TextStyle::caption, strong ? QFont::DemiBold : QFont::Normal));
    l->setWordWrap(true);
    if (muted)
        l->setForegroundRole(QPalette::PlaceholderText);
    return l;
}

QPushButton *action(const QString &text, const char *id, QWidget *parent, qreal height = 28)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(id));
    b->setAccessibleName(text);
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setGlassAction(b, GlassAction{.prominent = false,
                                  .height = height,
                                  .cornerRadius = {},
                                  .usesAccentOutline = false,
                                  .destructive = false});
    return b;
}

QHBoxLayout *row(QWidget *parent, int spacing)
{
    auto *r = new QHBoxLayout(parent);
    r->setContentsMargins(0, 0, 0, 0);
    r->setSpacing(spacing);
    return r;
}

IconButton *tool(const char *symbol, const QString &label, const char *id, QWidget *parent)
{
    auto *b = new IconButton(QString::fromLatin1(symbol), label, parent);
    b->setObjectName(QString::fromLatin1(id));
    return b;
}

// A task tool's label, kept while the button may show its symbol alone.
constexpr auto kToolLabel = "quillmereToolLabel";

QString wantedLabel(const QPushButton *button)
{
    return button->property(kToolLabel).toString();
}

// The width `button` takes showing `text` beside its symbol.
int widthWith(const QPushButton *button, const QString &text)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = text;
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    const int width = button->style()->sizeFromContents(QStyle::CT_PushButton, &option, QSize(), button).width();
    return std::min(width, button->maximumWidth());
}

// The width a control takes in its row, its own cap included.
int naturalWidth(const QWidget *w)
{
    return std::min(w->sizeHint().width(), w->maximumWidth());
}

// The text box: the field and, under it, the pickers and the send control,
// on one rounded surface in the theme, ringed while the field has the
// keyboard, as the composer's pickers and buttons are.
QWidget *textBox(ComposerTextField *field, QWidget *bottomRow, QWidget *parent)
{
    field->setFrameShape(QFrame::NoFrame);
    field->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    auto *surface = new SurfaceFrame(kTextBoxRadius, parent);
    surface->setObjectName(QStringLiteral("taskConversationComposerSurface"));
    auto *column = new QVBoxLayout(surface);
    column->setContentsMargins(kTextBoxPadding, kTextBoxPadding, kTextBoxPadding, kTextBoxPadding);
    column->setSpacing(6);
    column->addWidget(field);
    column->addWidget(bottomRow);
    ringWhileFocused(surface, field, kTextBoxRadius);
    return surface;
}

// Read anew on each redraw, as the environment may be set while the app runs.
ComposerToolSwitches buildToolSwitches()
{
    const BuildInfo &build = BuildInfo::application();
    return ComposerToolSwitches{
        .localAgentTools = build.localAgentToolsEnabled(),
        .qaBuild = build.isQaBuild(),
        .dictationPreview = qEnvironmentVariable("QUILLMERE_DICTATION_PREVIEW") == QLatin1String("1"),
        .windowCapturePreview = qEnvironmentVariable("QUILLMERE_WINDOW_CAPTURE_PREVIEW") == QLatin1String("1")};
}

} // namespace

ComposerTextField::ComposerTextField(QWidget *parent) : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("taskConversationComposer"));
    setTabChangesFocus(true);
    setFont(textFont(TextStyle::message));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        updateGeometry();
        if (!m_showing)
            emit edited(toPlainText());
    });
}

void ComposerTextField::showDraft(const QString &text)
{
    if (toPlainText() == text)
        return;
    m_showing = true;
    setPlainText(text);
    moveCursor(QTextCursor::End);
    m_showing = false;
}

int ComposerTextField::heightForLines(int lines) const
{
    // The layout gives each line its spacing rounded up, and the frame and
    // one pixel below the last line count too: with less, a field showing
    // all of its lines still offers a scroll bar.
    const int line = qCeil(QFontMetricsF(font()).lineSpacing());
    const int margins = contentsMargins().top() + contentsMargins().bottom() + 2 * frameWidth()
                        + qCeil(document()->documentMargin() * 2) + 1;
    return line * lines + margins;
}

QSize ComposerTextField::sizeHint() const
{
    const int lines = std::clamp(int(document()->size().height()), 2, 5);
    return {QPlainTextEdit::sizeHint().width(), heightForLines(lines)};
}

QSize ComposerTextField::minimumSizeHint() const
{
    return {100, heightForLines(2)};
}

void ConversationComposer::setToolLabel(QPushButton *button, const QString &label)
{
    button->setProperty(kToolLabel, label);
}

ConversationComposer::ConversationComposer(TaskConversationController &thread,
                                           std::function<ComposerToolSwitches()> toolSwitches, QWidget *parent)
    : QWidget(parent), m_thread(thread),
      m_toolSwitches(toolSwitches ? std::move(toolSwitches) : std::function<ComposerToolSwitches()>(buildToolSwitches))
{
    setObjectName(QStringLiteral("taskConversationComposerArea"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_frame = new QWidget(this);
    auto *column = new QVBoxLayout(m_frame);
    column->setContentsMargins(kInset, 8, kInset, 12);
    column->setSpacing(6);
    outer->addWidget(m_frame);

    column->addWidget(buildPromptRow());
    column->addWidget(buildStatusRow());
    column->addWidget(buildConfirmations());
    column->addWidget(buildToolRow());
    m_text = new ComposerTextField(this);
    connect(m_text, &ComposerTextField::edited, this,
            [this](const QString &text) { m_thread.updateDraft(text.toStdString()); });
    connect(&m_thread, &TaskConversationController::focusComposer, m_text, qOverload<>(&QWidget::setFocus));
    column->addWidget(textBox(m_text, buildSendRow(), this));

    auto *errorRow = new QWidget(this);
    auto *errors = row(errorRow, 6);
    m_error = caption(QString(), errorRow);
    m_error->setObjectName(QStringLiteral("taskConversationError"));
    m_retry = new QPushButton(QStringLiteral("Retry"), errorRow);
    m_retry->setFlat(true);
    connect(m_retry, &QPushButton::clicked, this, [this] { m_thread.retry(); });
    errors->addWidget(m_error, 1);
    errors->addWidget(m_retry);
    column->addWidget(errorRow);
    outer->addWidget(new Divider(Qt::Horizontal, this));
    outer->addWidget(buildFooter());
    buildSendOptions();
    applySymbols();
    showThreadState();
}

void ConversationComposer::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applySymbols();
}

// The chips' symbols, in the palette's text colour.
void ConversationComposer::applySymbols()
{
    const QColor color = paletteOf(this).text();
    for (auto [button, symbol] :
         {std::pair{m_sharedFolder, QStringLiteral("folder")}, std::pair{m_taskFiles, QStringLiteral("paperclip")}})
        button->setIcon(QIcon(icons::symbolPixmap(symbol, 12, color, devicePixelRatioF())));
}

void ConversationComposer::setShowsComposer(bool shows)
{
    m_frame->setVisible(shows);
}

// The composer keeps to the transcript's column: at most 760 wide, centred.
void ConversationComposer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int side = std::max(kInset, (width() - kMaxWidth) / 2);
    QMargins margins = m_frame->layout()->contentsMargins();
    if (margins.left() != side) {
        margins.setLeft(side);
        margins.setRight(side);
        m_frame->layout()->setContentsMargins(margins);
    }
    fitRows();
}

int ConversationComposer::rowWidth() const
{
    const QMargins margins = m_frame->layout()->contentsMargins();
    return width() - margins.left() - margins.right();
}

void ConversationComposer::fitRows()
{
    fitToolRow();
    fitSendRow();
}

// The task tools keep their words while the row has room for them; past
// that, from the row's end, a button shows its symbol alone, its label kept
// as its tool tip and its name for the screen reader.
void ConversationComposer::fitToolRow()
{
    const auto *row = static_cast<QHBoxLayout *>(m_toolRow->layout());
    struct Item
    {
        QPushButton *labelled; // null: an item that shows no words
        int titled;
        int bare;
    };
    std::vector<Item> items;
    for (int i = 0; i < row->count(); ++i) {
        QWidget *w = row->itemAt(i)->widget();
        if (!w || w->isHidden())
            continue;
        auto *button = qobject_cast<QPushButton *>(w);
        if (button && button->property(kToolLabel).isValid())
            items.push_back({button, widthWith(button, wantedLabel(button)), widthWith(button, QString())});
        else
            items.push_back({nullptr, naturalWidth(w), naturalWidth(w)});
    }
    int total = items.empty() ? 0 : row->spacing() * int(items.size() - 1);
    int least = total;
    for (const Item &item : items) {
        total += item.titled;
        least += item.bare;
    }
    // The least the row takes is every tool by its symbol, whatever shows
    // now: measured by what shows, a row fitted wide would hold the thread at
    // that width, and the work pane opened beside it past the window's edge,
    // until a later pass had narrowed and refitted it.
    m_toolRow->setMinimumWidth(std::max(1, least));
    std::vector<bool> bare(items.size(), false);
    for (std::size_t i = items.size(); i-- > 0 && total > rowWidth();)
        if (items[i].labelled) {
            bare[i] = true;
            total -= items[i].titled - items[i].bare;
        }
    for (std::size_t i = 0; i < items.size(); ++i) {
        QPushButton *button = items[i].labelled;
        if (!button)
            continue;
        const QString label = wantedLabel(button);
        const QString shown = bare[i] ? QString() : label;
        if (button->text() != shown)
            button->setText(shown);
        // The shared folder's and the workspace's own tips say more.
        if (button != m_sharedFolder && button != m_isolate)
            button->setToolTip(bare[i] ? label : QString());
    }
}

// The agent, model and effort pickers keep their whole values: when they
// and the send control do not fit on one line, the effort picker and the
// send control take a second line rather than a picker being shortened.
void ConversationComposer::fitSendRow()
{
    int pickers = 0;
    int count = 0;
    for (const QWidget *picker :
         {static_cast<QWidget *>(m_agent), static_cast<QWidget *>(m_model), static_cast<QWidget *>(m_effort)})
        if (!picker->isHidden()) {
            pickers += naturalWidth(picker) + (count++ ? kPickerSpacing : 0);
        }
    const QWidget *send = m_split->isHidden() ? static_cast<QWidget *>(m_send) : m_split;
    const bool twoLines = count > 0 && pickers + kSendGap + naturalWidth(send) > rowWidth() - 2 * kTextBoxPadding;
    if (twoLines == !m_secondLine->isHidden())
        return;
    auto *first = static_cast<QHBoxLayout *>(m_firstLine->layout());
    auto *second = static_cast<QHBoxLayout *>(m_secondLine->layout());
    for (QWidget *moving : {static_cast<QWidget *>(m_effort), static_cast<QWidget *>(m_send), m_split}) {
        first->removeWidget(moving);
        second->removeWidget(moving);
    }
    QHBoxLayout *to = twoLines ? second : first;
    // The first line ends in its stretch; the second starts with the effort.
    const int at = twoLines ? 0 : first->count() - 1;
    to->insertWidget(at, m_effort);
    to->addWidget(m_send);
    to->addWidget(m_split);
    m_secondLine->setVisible(twoLines);
}

// The popup is a child: it hides while this object is half destroyed.
ConversationComposer::~ConversationComposer()
{
    if (m_optionsPopup)
        m_optionsPopup->removeEventFilter(this);
    if (m_rosterPopup)
        m_rosterPopup->disconnect(this);
}

void ConversationComposer::setEditor(OpenFolder open, EditorName name)
{
    m_openFolder = std::move(open);
    m_editorName = std::move(name);
    updateFooter();
}

QWidget *ConversationComposer::buildConfirmations()
{
    auto *box = new QWidget(this);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);

    m_stopConfirm = new SurfaceFrame(8, box);
    auto *stop = row(m_stopConfirm, 6);
    stop->setContentsMargins(9, 9, 9, 9);
    auto *stopText = new QVBoxLayout;
    stopText->addWidget(caption(QStringLiteral("Stop this run?"), m_stopConfirm, true));
    stopText->addWidget(
        caption(QStringLiteral("The conversation and completed work stay on this task."), m_stopConfirm, false, true));
    stop->addLayout(stopText, 1);
    auto *keep = action(QStringLiteral("Keep running"), "keepRunning", m_stopConfirm);
    auto *stopRun = action(QStringLiteral("Stop run"), "stopRun", m_stopConfirm);
    setGlassAction(
        stopRun,
        GlassAction{
            .prominent = false, .height = 28, .cornerRadius = {}, .usesAccentOutline = false, .destructive = true});
    connect(keep, &QPushButton::clicked, this, [this] { m_thread.keepRunning(); });
    connect(stopRun, &QPushButton::clicked, this, [this] { m_thread.confirmStop(); });
    stop->addWidget(keep);
    stop->addWidget(stopRun);
    column->addWidget(m_stopConfirm);

    m_reopenConfirm = new SurfaceFrame(8, box);
    auto *reopen = row(m_reopenConfirm, 6);
    reopen->setContentsMargins(9, 9, 9, 9);
    m_reopenText = caption(QString(), m_reopenConfirm, true);
    reopen->addWidget(m_reopenText, 1);
    auto *cancel = action(QStringLiteral("Cancel"), "cancelReopen", m_reopenConfirm);
    m_reopenSend = action(QStringLiteral("Reopen and send"), "reopenAndSend", m_reopenConfirm, 35);
    glassPrimary(m_reopenSend);
    connect(cancel, &QPushButton::clicked, this, [this] { m_thread.cancelReopen(); });
    connect(m_reopenSend, &QPushButton::clicked, this, [this] { m_thread.confirmReopen(); });
    reopen->addWidget(cancel);
    reopen->addWidget(m_reopenSend);
    column->addWidget(m_reopenConfirm);

    m_handoffConfirm = new SurfaceFrame(8, box);
    auto *handoff = row(m_handoffConfirm, 8);
    handoff->setContentsMargins(9, 9, 9, 9);
    auto *handoffText = new QVBoxLayout;
    m_handoffText = caption(QString(), m_handoffConfirm, true);
    handoffText->addWidget(m_handoffText);
    handoffText->addWidget(caption(QStringLiteral("Its conversation, Activity and changes stay on this task for the "
                                                  "next agent."),
                                   m_handoffConfirm, false, true));
    handoff->addLayout(handoffText, 1);
    auto *keepHandoff = action(QStringLiteral("Keep running"), "keepRunningBeforeHandoff", m_handoffConfirm);
    auto *stopHandoff = action(QStringLiteral("Stop and hand off"), "stopAndHandOff", m_handoffConfirm, 35);
    glassPrimary(stopHandoff);
    connect(keepHandoff, &QPushButton::clicked, this, [this] { m_thread.keepRunningBeforeHandoff(); });
    connect(stopHandoff, &QPushButton::clicked, this, [this] { m_thread.confirmHandoffStop(); });
    handoff->addWidget(keepHandoff);
    handoff->addWidget(stopHandoff);
    column->addWidget(m_handoffConfirm);
    return box;
}

QWidget *ConversationComposer::buildStatusRow()
{
    m_statusRow = new QWidget(this);
    auto *r = row(m_statusRow, 7);
    m_status = caption(QString(), m_statusRow, true);
    m_status->setObjectName(QStringLiteral("taskRunStatus"));
    m_summary = caption(QString(), m_statusRow, false, true);
    m_summary->setObjectName(QStringLiteral("composerRunSummary"));
    m_summary->setWordWrap(false);
    m_connect = caption(QStringLiteral("Connect an agent to send."), m_statusRow, false, true);
    m_settings = action(QStringLiteral("Settings"), "openAgentSettings", m_statusRow);
    connect(m_settings, &QPushButton::clicked, this,
            [this] { m_thread.model().window().setSheet(WorkspaceSheet::plain(WorkspaceSheet::Plain::settings)); });
    m_stop = action(QStringLiteral("Stop"), "taskStopRun", m_statusRow);
    connect(m_stop, &QPushButton::clicked, this, [this] { m_thread.requestStop(); });
    r->addWidget(m_status);
    r->addWidget(m_summary, 1);
    r->addWidget(m_connect, 1);
    r->addWidget(m_settings);
    r->addWidget(m_stop);
    return m_statusRow;
}

QWidget *ConversationComposer::buildToolRow()
{
    m_toolRow = new QWidget(this);
    auto *r = row(m_toolRow, 6);
    m_roster = action(QString(), "openTaskAgentRoster", m_toolRow);
    setButtonSymbol(m_roster, QStringLiteral("person.2"));
    connect(m_roster, &QPushButton::clicked, this, [this] { m_thread.setShowsAgentRoster(true); });
    m_isolate = action(QStringLiteral("Separate workspace"), "separateWorkspace", m_toolRow);
    setToolLabel(m_isolate, m_isolate->text());
    m_isolate->setCheckable(true);
    m_isolate->setToolTip(
        QStringLiteral("Start Codex in a task-owned checkout while preserving the selected project."));
    connect(m_isolate, &QPushButton::toggled, this, [this](bool on) { m_thread.setIsolatesFiles(on); });
    m_sharedFolder = action(QString(), "reviewSharedProjectFolder", m_toolRow);
    m_sharedFolder->setMaximumWidth(135);
    connect(m_sharedFolder, &QPushButton::clicked, this, [this] {
        const WorkspaceModel &model = m_thread.model();
        if (!model.store().workspace())
            return;
        for (const Board &board : model.store().workspace()->boards)
            if (board.id == m_thread.task().boardId) {
                m_thread.model().window().setSheet(
                    WorkspaceSheet{.value = WorkspaceSheet::ProjectFolder{.board = board}});
                return;
            }
    });
    m_council = action(QStringLiteral("Agent Council"), "openAgentCouncil", m_toolRow);
    setToolLabel(m_council, m_council->text());
    setButtonSymbol(m_council, QStringLiteral("person.3"));
    // A new council, from the draft.
    connect(m_council, &QPushButton::clicked, this, [this] { m_thread.setPresentedCouncil(CouncilPresentation{}); });
    m_codexGoal = action(QStringLiteral("Codex goal"), "openCodexGoal", m_toolRow);
    setToolLabel(m_codexGoal, m_codexGoal->text());
    quillmere::theme::setButtonSymbol(m_codexGoal, QStringLiteral("target"));
    connect(m_codexGoal, &QPushButton::clicked, this, [this] { m_thread.setShowsGoal(true); });
    // Made in the row's order, which Tab follows.
    m_dictate = tool("mic", QStringLiteral("Dictate message"), "openTaskDictation", m_toolRow);
    connect(m_dictate, &QAbstractButton::clicked, this, [this] { m_thread.setShowsDictation(true); });
    m_captureWindow = tool("macwindow", QStringLiteral("Capture a window"), "openTaskWindowCapture", m_toolRow);
    connect(m_captureWindow, &QAbstractButton::clicked, this, [this] { m_thread.setShowsWindowCapture(true); });
    m_taskFiles = action(QString(), "openComposerTaskFiles", m_toolRow);
    m_taskFiles->setAccessibleName(QStringLiteral("Task files"));
    m_taskFiles->setToolTip(QStringLiteral("Task files"));
    connect(m_taskFiles, &QPushButton::clicked, this, &ConversationComposer::openTaskFiles);
    // A slash command in a box: Linux keyboards have no ⌘ key to stand for it.
    m_agentActions = tool("slash.square", QStringLiteral("Skills and commands"), "", m_toolRow);
    connect(m_agentActions, &QAbstractButton::clicked, this,
            [this] { m_thread.setActionProvider(rules::providerChoice(m_thread.facts())); });
    m_draftText = tool("pencil.and.outline", QStringLiteral("Draft text with agent"), "openTaskDraftText", m_toolRow);
    connect(m_draftText, &QAbstractButton::clicked, this,
            [this] { m_thread.setTextProvider(rules::providerChoice(m_thread.facts())); });
    r->addWidget(m_roster);
    r->addWidget(m_isolate);
    r->addWidget(m_sharedFolder);
    r->addWidget(m_council);
    r->addWidget(m_codexGoal);
    r->addWidget(m_dictate);
    r->addWidget(m_captureWindow);
    r->addWidget(m_taskFiles);
    r->addWidget(m_agentActions);
    r->addWidget(m_draftText);
    r->addStretch(1);
    return m_toolRow;
}

// A prompt that came with a task link: "Insert" puts it in the draft.
QWidget *ConversationComposer::buildPromptRow()
{
    m_prompt = new QWidget(this);
    m_prompt->setObjectName(QStringLiteral("suggestedPrompt"));
    auto *r = row(m_prompt, 8);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(caption(QStringLiteral("Prompt from link"), m_prompt, true));
    m_promptText = caption(QString(), m_prompt, false, true);
    m_promptText->setMaximumHeight(m_promptText->fontMetrics().lineSpacing() * 2);
    texts->addWidget(m_promptText);
    r->addLayout(texts, 1);
    m_insertPrompt = action(QStringLiteral("Insert"), "insertSuggestedPrompt", m_prompt);
    connect(m_insertPrompt, &QPushButton::clicked, this, [this] { m_thread.insertSuggestedPrompt(); });
    auto *dismiss = action(QStringLiteral("✕"), "dismissSuggestedPrompt", m_prompt);
    dismiss->setAccessibleName(QStringLiteral("Dismiss suggested prompt"));
    dismiss->setToolTip(QStringLiteral("Dismiss suggested prompt"));
    connect(dismiss, &QPushButton::clicked, this, [this] { m_thread.dismissSuggestedPrompt(); });
    r->addWidget(m_insertPrompt);
    r->addWidget(dismiss);
    m_prompt->hide();
    return m_prompt;
}

QWidget *ConversationComposer::buildSendRow()
{
    auto *box = new QWidget(this);
    auto *lines = new QVBoxLayout(box);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(6);
    m_firstLine = new QWidget(box);
    m_secondLine = new QWidget(box);
    auto *r = row(m_firstLine, kPickerSpacing);
    row(m_secondLine, kPickerSpacing)->addStretch(1);
    m_secondLine->hide();
    lines->addWidget(m_firstLine);
    lines->addWidget(m_secondLine);
    m_noAgent = caption(QStringLiteral("No agent available"), box, false, true);
    m_threadAgent = caption(QString(), box, true);
    m_agent = new BoardDropdown<Agent>(
        QStringLiteral("Agent"), QStringLiteral("terminal"), {}, Agent::claude,
        [](const Agent &agent) {
            const auto title = displayTitle(agent);
            return QString::fromUtf8(title.data(), qsizetype(title.size()));
        },
        box);
    m_agent->setAgentBrand([](const Agent &agent) { return agent; });
    m_agent->setCompact(true);
    m_agent->setMaximumWidth(126);
    m_model = new BoardDropdown<std::string>(
        QStringLiteral("Model"), QStringLiteral("cpu"), {}, std::string(),
        [this](const std::string &id) {
            const auto title = m_modelTitles.find(id);
            return id.empty() || title == m_modelTitles.end() ? QStringLiteral("Agent default") : title->second;
        },
        box);
    m_model->setCompact(true);
    m_model->setMaximumWidth(212);
    m_effort = new BoardDropdown<std::string>(
        QStringLiteral("Reasoning effort"), QStringLiteral("brain"), {}, std::string(),
        [](const std::string &effort) {
            return effort.empty() ? QStringLiteral("Default effort") : theme::shownText(texts::effortLabel(effort));
        },
        box);
    m_effort->setCompact(true);
    m_effort->setMaximumWidth(178);
    // Only a pick in the list writes: the pickers are redrawn from the thread.
    connect(m_agent, &BoardDropdownBase::chosen, this, [this] {
        if (!m_updatingPickers)
            m_thread.setProvider(m_agent->selection());
    });
    connect(m_model, &BoardDropdownBase::chosen, this, [this] {
        const std::string &id = m_model->selection();
        m_thread.setSelectedModel(id.empty() ? std::nullopt : std::optional(id));
    });
    connect(m_effort, &BoardDropdownBase::chosen, this, [this] {
        const std::string &effort = m_effort->selection();
        m_thread.setSelectedEffort(effort.empty() ? std::nullopt : std::optional(effort));
    });
    m_send = action(QStringLiteral("Send"), "taskConversationSend", box, 35);
    glassPrimary(m_send);
    connect(m_send, &QPushButton::clicked, this, [this] { m_thread.submit(); });

    // The split control while a Codex turn can be steered: queueing is the
    // default half, the chevron offers sending into the turn.
    m_split = new QWidget(box);
    auto *split = row(m_split, 0);
    m_queue = action(QStringLiteral("Queue for next turn"), "taskConversationQueue", m_split, 34);
    connect(m_queue, &QPushButton::clicked, this, [this] { m_thread.submit(); });
    m_options = new QToolButton(m_split);
    m_options->setObjectName(QStringLiteral("taskConversationSendOptions"));
    m_options->setAccessibleName(QStringLiteral("Send options"));
    m_options->setArrowType(Qt::DownArrow);
    m_options->setFixedSize(29, 34);
    connect(m_options, &QToolButton::clicked, this,
            [this] { m_thread.setShowsSendOptions(!m_thread.state().showsSendOptions); });
    split->addWidget(m_queue);
    split->addWidget(m_options);

    r->addWidget(m_noAgent);
    r->addWidget(m_threadAgent);
    r->addWidget(m_agent);
    r->addWidget(m_model);
    r->addWidget(m_effort);
    r->addStretch(1);
    r->addWidget(m_send);
    r->addWidget(m_split);
    return box;
}

void ConversationComposer::buildSendOptions()
{
    m_optionsPopup = new QFrame(this, Qt::Popup);
    m_optionsPopup->setObjectName(QStringLiteral("taskConversationSendOptionsPopup"));
    m_optionsPopup->setFixedWidth(202);
    auto *column = new QVBoxLayout(m_optionsPopup);
    column->setContentsMargins(7, 7, 7, 7);
    column->setSpacing(5);
    auto *queue = action(QStringLiteral("Queue for next turn  ✓"), "queueForNextTurn", m_optionsPopup, 30);
    queue->setAccessibleName(QStringLiteral("Queue for next turn"));
    queue->setAccessibleDescription(QStringLiteral("Default send action"));
    m_steer = action(QStringLiteral("Send to this turn"), "sendToActiveCodexTurn", m_optionsPopup, 30);
    connect(queue, &QPushButton::clicked, this, [this] {
        m_thread.setShowsSendOptions(false);
        m_thread.submit();
    });
    connect(m_steer, &QPushButton::clicked, this, [this] {
        m_thread.setShowsSendOptions(false);
        m_thread.steer();
    });
    column->addWidget(queue);
    column->addWidget(m_steer);
    // Closing the popup by a click outside closes it in the thread too.
    m_optionsPopup->installEventFilter(this);
}

QWidget *ConversationComposer::buildFooter()
{
    auto *box = new QWidget(this);
    box->setObjectName(QStringLiteral("taskConversationFooter"));
    auto *r = row(box, 6);
    r->setContentsMargins(18, 9, 18, 9);
    m_openEditor = action(QStringLiteral("Open in editor"), "taskOpenInEditor", box);
    m_handoff = action(QStringLiteral("Hand off…"), "reviewProviderHandoff", box);
    m_markDone = action(QStringLiteral("Mark Done"), "taskMarkDone", box);
    connect(m_openEditor, &QPushButton::clicked, this, [this] {
        if (const auto folder = rules::editorFolder(m_thread.facts()); folder && m_openFolder)
            m_openFolder(QString::fromStdString(*folder));
    });
    connect(m_handoff, &QPushButton::clicked, this, [this] { m_thread.startHandoff(); });
    connect(m_markDone, &QPushButton::clicked, this, [this] { m_thread.markDone(); });
    r->addWidget(m_openEditor);
    r->addWidget(m_handoff);
    r->addStretch(1);
    r->addWidget(m_markDone);
    return box;
}

bool ConversationComposer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_optionsPopup && event->type() == QEvent::Hide && m_thread.state().showsSendOptions)
        m_thread.setShowsSendOptions(false);
    return QWidget::eventFilter(watched, event);
}

bool ConversationComposer::escape()
{
    const ThreadState &s = m_thread.state();
    if (s.stopTarget) {
        m_thread.keepRunning();
        return true;
    }
    if (s.reviewingReopen) {
        m_thread.cancelReopen();
        return true;
    }
    if (s.confirmingHandoffStop) {
        m_thread.keepRunningBeforeHandoff();
        return true;
    }
    if (s.showsSendOptions) {
        m_thread.setShowsSendOptions(false);
        return true;
    }
    return false;
}

} // namespace quillmere::conversation

#include "moc_ConversationComposer.cpp"
