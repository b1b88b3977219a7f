#include "ui/task/sheets/TaskProviderHandoff.h"

#include "model/WorkspaceModel.h"
#include "pairwell/ordering/TaskCreationOrder.h"
#include "service/ServiceFailure.h"
#include "service/ops/Operations.h"
#include "ui/sheets/SheetChrome.h"
#include "ui/theme/BoardDropdown.h"
#include "ui/theme/Divider.h"
#include "ui/theme/Glass.h"
#include "ui/theme/IconButton.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Palette.h"
#include "ui/theme/RoleLabel.h"
#include "ui/theme/TextStyle.h"
#include "ui/theme/ThemedScrollView.h"
#include "ui/theme/core/DateText.h"
#include "ui/theme/core/ShownText.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>

namespace DateText = quillmere::theme::DateText;
namespace icons = quillmere::theme::icons;

namespace quillmere::task {

using namespace theme;

namespace sheets = quillmere::sheets;

namespace {

QString providerName(Agent agent)
{
    const auto title = quillmere::displayTitle(agent);
    return QString::fromUtf8(title.data(), qsizetype(title.size()));
}

QString replyTime(const std::string &createdAt)
{
    const auto at = pairwell::TaskCreationOrder::date(createdAt);
    if (!at)
        return {};
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(at->time_since_epoch().count()).toLocalTime();
    return QLocale().toString(local.time(), DateText::shortTimeFormat(QLocale()));
}

QWidget *field(const QString &label, const std::string &value, const QString &empty, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    auto *title = new QLabel(label, box);
    title->setTextFormat(Qt::PlainText);
    title->setFont(textFont(TextStyle::caption, QFont::DemiBold));
    column->addWidget(title);
    auto *text =
        new RoleLabel(value.empty() ? empty : shownText(value), TextStyle::caption, RoleLabel::Role::muted, box);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(text);
    return box;
}

struct HandoffMetrics
{
    static constexpr qreal kChevronSize = 11;
    static constexpr qreal kToggleSymbolSize = 15;
    static constexpr int kToggleSide = 23;
    static constexpr int kExcerptLines = 2;
};
using M = HandoffMetrics;

void paintFocus(QPainter &painter, const QWidget *widget, qreal radius)
{
    QPainterPath ring;
    const qreal inset = kFocusRingWidth / 2;
    ring.addRoundedRect(QRectF(widget->rect()).adjusted(inset, inset, -inset, -inset), radius, radius);
    paintFocusRing(painter, ring, paletteOf(widget));
}

// The head of the task's fields: what goes along over whose task it is, and
// a chevron; the whole row opens and closes the fields. Checked means open.
class TaskDetailsToggle : public QAbstractButton
{
public:
    TaskDetailsToggle(const QString &task, QWidget *parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("providerHandoffTaskDetails"));
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(QStringLiteral("Task details included, ") + task);
        setToolTip(QStringLiteral("Review the task fields sent with this conversation"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(4);
        auto *title = new QLabel(QStringLiteral("Task details included"), this);
        title->setTextFormat(Qt::PlainText);
        title->setFont(textFont(TextStyle::callout, QFont::DemiBold));
        auto *name = new RoleLabel(task, TextStyle::callout, RoleLabel::Role::muted, this);
        for (QLabel *label : {title, static_cast<QLabel *>(name)}) {
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
            texts->addWidget(label);
        }
        row->addLayout(texts, 1);
        row->addSpacing(qCeil(icons::symbolSide(M::kChevronSize)));
        connect(this, &QAbstractButton::toggled, this, &TaskDetailsToggle::describe);
        describe(false);
    }

    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal side = icons::symbolSide(M::kChevronSize);
        icons::paintSymbol(painter, QRectF(width() - side, (height() - side) / 2, side, side),
                           isChecked() ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"),
                           M::kChevronSize, paletteOf(this).muted());
        if (hasFocus())
            paintFocus(painter, this, 6);
    }

private:
    void describe(bool open)
    {
        setAccessibleDescription(open ? QStringLiteral("Expanded") : QStringLiteral("Collapsed"));
    }
};

// The pick of one reply: an empty circle, or a check in the accent once
// picked. Checked means picked.
class ReplyToggle : public QAbstractButton
{
public:
    explicit ReplyToggle(QWidget *parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("providerHandoffReply"));
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(M::kToggleSide, M::kToggleSide);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Palette palette = paletteOf(this);
        QColor color = isChecked() ? palette.actionAccent() : palette.muted();
        if (!isEnabled())
            color.setAlphaF(color.alphaF() * 0.4);
        icons::paintSymbol(painter, rect(),
                           isChecked() ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                           M::kToggleSymbolSize, color);
        if (hasFocus())
            paintFocus(painter, this, M::kToggleSide / 2.0);
    }
};

// The first `lines` lines `text` takes at `width`, the last one cut with
// "…" when more follows; the text itself when it fits.
QString firstLines(const QString &text, const QFont &font, int width, int lines)
{
    if (width <= 0)
        return text;
    QString flowing = text;
    flowing.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(flowing, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList shown;
    int rest = -1;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (shown.size() == lines - 1) {
            rest = line.textStart();
            break;
        }
        shown << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    if (rest < 0)
        return text;
    QString last = text.mid(rest);
    last.replace(QLatin1Char('\n'), QLatin1Char(' '));
    shown << QFontMetrics(font).elidedText(last.trimmed(), Qt::ElideRight, width);
    return shown.join(QLatin1Char('\n'));
}

} // namespace

// A reply's excerpt: two lines, the second cut with "…", unless it is the
// one shown whole. The screen reader reads it whole either way.
class HandoffExcerpt : public RoleLabel
{
public:
    HandoffExcerpt(const QString &excerpt, QWidget *parent)
        : RoleLabel(QString(), TextStyle::callout, RoleLabel::Role::text, parent), m_excerpt(excerpt)
    {
        setObjectName(QStringLiteral("providerHandoffExcerpt"));
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        setAccessibleName(m_excerpt);
        fit();
    }

    void setWhole(bool whole)
    {
        if (whole == m_whole)
            return;
        m_whole = whole;
        fit();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        RoleLabel::resizeEvent(event);
        fit();
    }

private:
    void fit()
    {
        setText(m_whole ? m_excerpt : firstLines(m_excerpt, font(), contentsRect().width(), M::kExcerptLines));
    }

    QString m_excerpt;
    bool m_whole = false;
};

TaskProviderHandoff::TaskProviderHandoff(WorkspaceModel &model, Review review, std::function<void()> submitted,
                                         std::function<void()> close, QWidget *parent)
    : QWidget(parent), m_workspace(model), m_review(std::move(review)), m_submitted(std::move(submitted)),
      m_close(std::move(close)), m_agent(new theme::BoardDropdown<Agent>(
                                     QStringLiteral("Agent"), QStringLiteral("terminal"), m_review.providers,
                                     m_review.providers.empty() ? m_review.source.agent : m_review.providers.front(),
                                     [](const Agent &agent) { return providerName(agent); }, this)),
      m_model(new theme::BoardDropdown<std::string>(
          QStringLiteral("Model"), QStringLiteral("cpu"), {}, std::string(),
          [this](const std::string &id) { return modelTitle(id); }, this)),
      m_count(new QLabel(this)), m_message(new QPlainTextEdit(this)),
      m_status(new RoleLabel(QString(), TextStyle::caption, RoleLabel::Role::muted, this)),
      m_errorLine(new RoleLabel(QString(), TextStyle::caption, RoleLabel::Role::danger, this)),
      m_cancel(new QPushButton(QStringLiteral("Cancel"), this)), m_start(new QPushButton(this))
{
    setObjectName(QStringLiteral("taskProviderHandoff"));
    setAccessibleName(QStringLiteral("New conversation for this task"));
    setFixedWidth(568);
    for (const auto &event : m_review.replies) {
        const QString excerpt = handoffExcerpt(QString::fromStdString(event.text));
        if (!excerpt.isEmpty())
            m_replies.push_back({event, excerpt});
    }

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    column->addWidget(new sheets::SheetTitle(QStringLiteral("New conversation for this task"),
                                     {.style = TextStyle::title3, .caption = {}, .close = nullptr}, this));
    column->addWidget(new RoleLabel(QStringLiteral("Your ") + providerName(m_review.source.agent)
                                        + QStringLiteral(" conversation stays on this task."),
                                    TextStyle::callout, RoleLabel::Role::muted, this));
    column->addWidget(new Divider(Qt::Horizontal, this));

    auto *scroll = new ThemedScrollView(Qt::Vertical, this);
    scroll->setWidgetResizable(true);
    scroll->setMaximumHeight(448);
    m_body = new QWidget;
    auto *body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 2, 8, 2);
    body->setSpacing(16);

    // Destination.
    auto *send = new QHBoxLayout;
    send->setSpacing(7);
    auto *sendTo = new QLabel(QStringLiteral("Send to"), m_body);
    sendTo->setFont(textFont(TextStyle::callout, QFont::DemiBold));
    send->addWidget(sendTo);
    send->addStretch(1);
    m_agent->setObjectName(QStringLiteral("providerHandoffAgent"));
    m_agent->setAccessibleName(QStringLiteral("Receiving agent"));
    m_agent->setCompact(true);
    m_agent->setAgentBrand([](const Agent &agent) { return agent; });
    m_model->setObjectName(QStringLiteral("providerHandoffModel"));
    m_model->setAccessibleName(QStringLiteral("Model"));
    m_model->setCompact(true);
    send->addWidget(m_agent);
    send->addWidget(m_model);
    body->addLayout(send);
    body->addWidget(field(QStringLiteral("Working folder"), m_review.folder, QString(), m_body));
    body->addWidget(buildTaskDetails());

    // Earlier replies.
    auto *repliesHeader = new QHBoxLayout;
    auto *earlier = new QLabel(QStringLiteral("Earlier replies"), m_body);
    earlier->setFont(textFont(TextStyle::callout, QFont::DemiBold));
    repliesHeader->addWidget(earlier);
    repliesHeader->addStretch(1);
    m_count->setObjectName(QStringLiteral("providerHandoffCount"));
    repliesHeader->addWidget(m_count);
    body->addLayout(repliesHeader);
    body->addWidget(new RoleLabel(m_replies.empty() ? QStringLiteral("There are no earlier replies loaded.")
                                                    : QStringLiteral("Only the selected excerpts are included."),
                                  TextStyle::caption, RoleLabel::Role::muted, m_body));
    for (const Reply &reply : m_replies)
        addReplyRow(reply, body);

    m_message->setObjectName(QStringLiteral("providerHandoffMessage"));
    m_message->setTabChangesFocus(true);
    m_message->setFixedHeight(96);
    body->addWidget(m_message);
    body->addStretch(1);
    scroll->setWidget(m_body);
    column->addWidget(scroll, 1);
    column->addWidget(new Divider(Qt::Horizontal, this));
    column->addWidget(m_errorLine);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_status->setObjectName(QStringLiteral("providerHandoffStatus"));
    buttons->addWidget(m_status);
    buttons->addStretch(1);
    m_cancel->setAccessibleName(m_cancel->text());
    buttons->addWidget(m_cancel);
    m_start->setObjectName(QStringLiteral("confirmProviderHandoff"));
    glassPrimary(m_start, true);
    buttons->addWidget(m_start);
    column->addLayout(buttons);

    connect(m_agent, &theme::BoardDropdownBase::selectionChanged, this, [this] {
        fillModels(); // a model of another agent is never sent
        refresh();
    });
    connect(m_message, &QPlainTextEdit::textChanged, this, &TaskProviderHandoff::refresh);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (!m_sending && m_close)
            m_close();
    });
    connect(m_start, &QPushButton::clicked, this, &TaskProviderHandoff::submit);
    fillModels();
    refresh();
}

// Folded away at first: the task's name says whose fields go along.
QWidget *TaskProviderHandoff::buildTaskDetails()
{
    const auto &task = m_review.task;
    auto *box = new SurfaceFrame(10, m_body);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    m_detailsToggle =
        new TaskDetailsToggle(shownText(task.taskKey ? *task.taskKey + " · " + task.title : task.title), box);
    column->addWidget(m_detailsToggle);
    m_taskFields = new QWidget(box);
    auto *fields = new QVBoxLayout(m_taskFields);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(8);
    fields->addWidget(new Divider(Qt::Horizontal, m_taskFields));
    fields->addWidget(field(QStringLiteral("Issue type"),
                            task.issueType == pairwell::IssueType::bug ? "Bug" : "Issue", QString(), m_taskFields));
    fields->addWidget(field(QStringLiteral("Priority"), std::string(pairwell::json::textOf(task.priority)), QString(),
                            m_taskFields));
    fields->addWidget(field(QStringLiteral("Definition of done"), task.definitionOfDone,
                            QStringLiteral("Use Quillmere’s default completion instructions."), m_taskFields));
    fields->addWidget(field(QStringLiteral("Notes"), task.notes, QStringLiteral("No notes"), m_taskFields));
    fields->addWidget(
        field(QStringLiteral("Plan"), task.planMarkdown.value_or(""), QStringLiteral("No plan"), m_taskFields));
    m_taskFields->setVisible(false);
    column->addWidget(m_taskFields);
    connect(m_detailsToggle, &QAbstractButton::toggled, m_taskFields, &QWidget::setVisible);
    return box;
}

void TaskProviderHandoff::addReplyRow(const Reply &reply, QVBoxLayout *body)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(7);
    const std::string id = reply.event.id;
    auto *toggle = new ReplyToggle(m_body);
    toggle->setAccessibleName(QStringLiteral("Include excerpt from ") + shownText(reply.event.title));
    connect(toggle, &QAbstractButton::clicked, this, [this, id] {
        m_selection.toggle(id);
        refresh();
    });
    row->addWidget(toggle, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    const QString time = replyTime(reply.event.createdAt);
    auto *head =
        new QLabel(shownText(reply.event.title) + (time.isEmpty() ? QString() : QStringLiteral(" · ") + time), m_body);
    head->setTextFormat(Qt::PlainText);
    head->setFont(textFont(TextStyle::caption, QFont::DemiBold));
    texts->addWidget(head);
    auto *excerpt = new HandoffExcerpt(shownText(reply.excerpt), m_body);
    texts->addWidget(excerpt);
    row->addLayout(texts, 1);
    auto *expand = new IconButton(QStringLiteral("chevron.down"), QStringLiteral("Show exact excerpt"), m_body);
    expand->setObjectName(QStringLiteral("providerHandoffExpand"));
    connect(expand, &QAbstractButton::clicked, this, [this, id] {
        m_expanded = m_expanded == id ? std::nullopt : std::optional(id);
        refresh();
    });
    row->addWidget(expand, 0, Qt::AlignTop);
    body->addLayout(row);
    m_rows.push_back({.toggle = toggle, .excerpt = excerpt, .expand = expand});
}

QList<QAbstractButton *> TaskProviderHandoff::replyToggles() const
{
    QList<QAbstractButton *> toggles;
    for (const ReplyRow &row : m_rows)
        toggles << row.toggle;
    return toggles;
}

QList<QLabel *> TaskProviderHandoff::excerpts() const
{
    QList<QLabel *> labels;
    for (const ReplyRow &row : m_rows)
        labels << row.excerpt;
    return labels;
}

QList<IconButton *> TaskProviderHandoff::expandButtons() const
{
    QList<IconButton *> buttons;
    for (const ReplyRow &row : m_rows)
        buttons << row.expand;
    return buttons;
}

QString TaskProviderHandoff::countText() const
{
    return m_count->text();
}

QString TaskProviderHandoff::statusText() const
{
    return m_status->text();
}

QString TaskProviderHandoff::errorText() const
{
    return m_errorLine->isVisibleTo(this) ? m_errorLine->text() : QString();
}

Agent TaskProviderHandoff::provider() const
{
    return m_agent->selection();
}

std::optional<std::string> TaskProviderHandoff::selectedModel() const
{
    const std::string &id = m_model->selection();
    return id.empty() ? std::nullopt : std::optional(id);
}

QString TaskProviderHandoff::trimmedMessage() const
{
    return m_message->toPlainText().trimmed();
}

bool TaskProviderHandoff::hasInput() const
{
    return !trimmedMessage().isEmpty() || m_selection.size() > 0;
}

void TaskProviderHandoff::fillModels()
{
    std::vector<std::string> ids{std::string()};
    for (const pairwell::AgentModelChoice &choice : m_review.models)
        if (choice.agent == quillmere::phoneAgent(provider())
            && std::find(ids.begin(), ids.end(), choice.id) == ids.end())
            ids.push_back(choice.id);
    const bool choosable = ids.size() > 1;
    m_model->setChoices(std::move(ids));
    m_model->setSelection(std::string());
    m_model->setVisible(choosable);
}

QString TaskProviderHandoff::modelTitle(const std::string &id) const
{
    if (id.empty())
        return QStringLiteral("Agent default");
    for (const pairwell::AgentModelChoice &choice : m_review.models)
        if (choice.id == id && choice.agent == quillmere::phoneAgent(provider()))
            return shownText(choice.title);
    return shownText(id);
}

void TaskProviderHandoff::refresh()
{
    const std::size_t picked = m_selection.size();
    m_count->setText(picked == kMaxHandoffReplies ? QStringLiteral("4 selected · limit reached")
                                                           : QString::number(picked) + QStringLiteral(" selected"));
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const std::string &id = m_replies[i].event.id;
        const bool on = m_selection.contains(id);
        const ReplyRow &row = m_rows[i];
        row.toggle->setChecked(on);
        row.toggle->setAccessibleDescription(on ? QStringLiteral("Selected") : QStringLiteral("Unselected"));
        row.toggle->setEnabled(on || picked < kMaxHandoffReplies);
        const bool whole = m_expanded == id;
        row.excerpt->setWhole(whole);
        row.expand->setSymbol(whole ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"));
        row.expand->setLabel(whole ? QStringLiteral("Collapse excerpt") : QStringLiteral("Show exact excerpt"));
    }
    const bool tooLong = trimmedMessage().size() > kMaxHandoffMessage;
    if (!hasInput())
        m_status->setText(QStringLiteral("Write a message or select a reply."));
    else if (tooLong)
        m_status->setText(QStringLiteral("Keep your message within 6,000 characters."));
    else
        m_status->setText(QString());
    m_message->setPlaceholderText(QStringLiteral("Message ") + providerName(provider()));
    m_message->setAccessibleName(m_message->placeholderText());
    m_errorLine->setText(m_error.value_or(QString()));
    m_errorLine->setVisible(m_error.has_value());
    m_start->setText(m_sending ? QStringLiteral("Starting…")
                               : QStringLiteral("Start with ") + providerName(provider()));
    m_start->setAccessibleName(m_start->text());
    m_start->setEnabled(!m_sending && hasInput() && !tooLong);
    m_cancel->setEnabled(!m_sending);
    m_body->setEnabled(!m_sending);
}

void TaskProviderHandoff::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        if (!m_sending && m_close)
            m_close();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() & Qt::ControlModifier) {
        submit();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TaskProviderHandoff::submit()
{
    if (m_sending || !hasInput() || trimmedMessage().size() > kMaxHandoffMessage)
        return;
    const Agent agent = provider();
    if (std::find(m_review.providers.begin(), m_review.providers.end(), agent) == m_review.providers.end())
        return;
    std::vector<std::string> newestFirst;
    for (const Reply &r : m_replies)
        newestFirst.push_back(r.event.id);
    const HandoffSubmission submission{.agent = std::string(pairwell::json::textOf(agent)),
                                               .model = selectedModel(),
                                               .message = trimmedMessage().toStdString(),
                                               .replyIds = m_selection.oldestFirst(newestFirst)};
    const std::string key = m_attempts.keyFor(submission);
    quillmere::ops::ProviderHandoff handoff{.id = m_review.task.id,
                                            .expectedRevision = m_review.task.revision,
                                            .expectedRunId = m_review.source.id,
                                            .expectedFolder = m_review.folder,
                                            .agent = submission.agent,
                                            .model = submission.model,
                                            .message = submission.message,
                                            .excerpts = {}};
    for (const std::string &id : submission.replyIds)
        for (const Reply &r : m_replies)
            if (r.event.id == id)
                handoff.excerpts.push_back({.id = id, .text = r.excerpt.toStdString()});
    // A retry of the same submission is recognised by its key.
    auto request = quillmere::ops::keyed(quillmere::ops::startProviderHandoff(handoff), key);
    m_sending = true;
    m_error.reset();
    refresh();
    [](QPointer<TaskProviderHandoff> self, WorkspaceModel *model, decltype(request) request) -> QCoro::Task<> {
        std::optional<QString> failure;
        try {
            co_await model->send(std::move(request));
        } catch (...) {
            failure = QString::fromStdString(quillmere::describeFailure(std::current_exception()));
        }
        if (!self)
            co_return;
        self->m_sending = false;
        if (failure) {
            self->m_error = failure;
            self->refresh();
            co_return;
        }
        self->refresh();
        const auto submitted = self->m_submitted;
        if (self->m_close)
            self->m_close();
        if (submitted)
            submitted();
    }(QPointer<TaskProviderHandoff>(this), &m_workspace, std::move(request));
}

} // namespace quillmere::task

#include "moc_TaskProviderHandoff.cpp"
