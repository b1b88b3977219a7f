#include "ui/task/TaskHistoryView.h"

#include "service/ServiceFailure.h"
#include "ui/task/MarkdownPlanPreview.h"
#include "ui/task/TaskControls.h"
#include "ui/theme/core/DateText.h"
#include "ui/theme/core/ShownText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QShowEvent>
#include <QVBoxLayout>

namespace DateText = quillmere::theme::DateText;

namespace quillmere::task {

using namespace theme;
using Role = RoleLabel::Role;

namespace {

QString revisionTitle(const pairwell::TaskRevision &revision)
{
    return QStringLiteral("Revision %1").arg(revision.version);
}

QString dateAndOrigin(const pairwell::TaskRevision &revision)
{
    return DateText::storedTime(revision.savedAt) + QStringLiteral(" · ") + toQString(revision.origin);
}

QWidget *stack(QWidget *parent, int spacing)
{
    auto *widget = new QWidget(parent);
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return widget;
}

QWidget *field(const QString &label, const QString &value, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *name = new RoleLabel(label, TextStyle::body, Role::muted, row);
    name->setMinimumWidth(90);
    layout->addWidget(name);
    auto *text = new RoleLabel(shownText(value), TextStyle::body, Role::text, row);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(text, 1);
    return row;
}

} // namespace

TaskHistoryView::TaskHistoryView(std::optional<pairwell::TaskHistoryPage> page, bool waitingForComputer,
                                 LoadHistory load, RestoreRevision restore, QWidget *parent)
    : TaskPane(20, parent), m_page(std::move(page)), m_waiting(waitingForComputer), m_load(std::move(load)),
      m_restore(std::move(restore))
{
    rebuild();
}

void TaskHistoryView::setPage(std::optional<pairwell::TaskHistoryPage> page)
{
    if (page == m_page)
        return;
    m_page = std::move(page);
    rebuild();
}

void TaskHistoryView::setWaitingForComputer(bool waiting)
{
    if (waiting == m_waiting)
        return;
    m_waiting = waiting;
    rebuild();
}

void TaskHistoryView::showEvent(QShowEvent *event)
{
    TaskPane::showEvent(event);
    if (!event->spontaneous() && !m_page)
        run([load = m_load]() { return load(std::nullopt); });
}

QCoro::Task<> TaskHistoryView::run(std::function<QCoro::Task<void>()> operation)
{
    QPointer<TaskHistoryView> self(this);
    m_busy = true;
    m_failure.reset();
    rebuild();
    std::optional<std::string> failure;
    try {
        co_await operation();
    } catch (const std::exception &error) {
        failure = describeFailure(error);
    }
    if (!self)
        co_return;
    m_failure = std::move(failure);
    m_busy = false;
    rebuild();
}

void TaskHistoryView::select(std::optional<pairwell::TaskRevision> revision)
{
    if (revision)
        m_message.reset();
    else
        m_failure.reset();
    m_selected = std::move(revision);
    m_confirming = false;
    rebuild();
}

void TaskHistoryView::rebuild()
{
    setEnabled(!m_busy);
    clearColumn();
    QHBoxLayout *header = this->header();
    while (QLayoutItem *item = header->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater(), widget->hide();
        delete item;
    }
    if (m_selected) {
        auto *back = new CapsuleButton(QStringLiteral("History"), CapsuleButton::kPill, this, QStringLiteral("chevron.left"));
        connect(back, &QPushButton::clicked, this, [this] { select(std::nullopt); });
        header->addWidget(back);
    } else {
        addTitle(QStringLiteral("Task history"));
    }
    header->addStretch();
    auto *close = new CapsuleButton(QStringLiteral("Close"), CapsuleButton::kPill, this);
    setIdentifier(close, QStringLiteral("historyClose"));
    connect(close, &QPushButton::clicked, this, &TaskHistoryView::closeRequested);
    header->addWidget(close);

    QWidget *column = columnWidget();
    int at = 0;
    const auto add = [&](QWidget *widget) { this->column()->insertWidget(at++, widget); };
    if (m_waiting)
        add(symbolRow(QStringLiteral("clock"), QStringLiteral("Waiting for your computer to load older revisions…"),
                      TextStyle::footnote, Role::muted, column));
    if (m_failure)
        add(new RoleLabel(toQString(*m_failure), TextStyle::body, Role::danger, column));
    if (m_message)
        add(symbolRow(QStringLiteral("checkmark.circle"), toQString(*m_message), TextStyle::body, Role::accent, column));
    if (m_selected)
        addDetail(*m_selected);
    else
        addList();
}

void TaskHistoryView::addList()
{
    QWidget *column = columnWidget();
    auto *layout = this->column();
    const auto add = [&](QWidget *widget) { layout->insertWidget(layout->count() - 1, widget); };
    add(new RoleLabel(
        QStringLiteral("Every saved change stays here. Restore an earlier version without losing newer history."),
        TextStyle::body, Role::muted, column));
    if (!m_page) {
        add(progressRow(QStringLiteral("Loading history…"), TextStyle::body, column));
        return;
    }
    for (const pairwell::TaskRevision &revision : m_page->entries)
        add(revisionRow(revision));
    if (const auto cursor = m_page->nextBefore) {
        auto *older = new CapsuleButton(QStringLiteral("Load older revisions"), CapsuleButton::kPill, column);
        setIdentifier(older, QStringLiteral("historyLoadOlder"));
        older->setEnabled(!m_waiting);
        connect(older, &QPushButton::clicked, this,
                [this, cursor] { run([load = m_load, cursor]() { return load(cursor); }); });
        add(older);
    }
    if (m_page->entries.empty())
        add(new RoleLabel(QStringLiteral("No saved revisions yet."), TextStyle::body, Role::muted, column));
}

QWidget *TaskHistoryView::revisionRow(const pairwell::TaskRevision &revision)
{
    auto *button = new CardButton(columnWidget());
    setIdentifier(button, QStringLiteral("historyRevision%1").arg(revision.version));
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(new SymbolView(QStringLiteral("clock.arrow.circlepath"), Role::accent, 13, content), 0, Qt::AlignTop);
    QWidget *lines = stack(content, 6);
    lines->layout()->addWidget(new RoleLabel(revisionTitle(revision), TextStyle::headline, Role::text, lines));
    lines->layout()->addWidget(new RoleLabel(shownText(revision.summary()), TextStyle::callout, Role::text, lines));
    lines->layout()->addWidget(new RoleLabel(dateAndOrigin(revision), TextStyle::caption, Role::muted, lines));
    row->addWidget(lines, 1);
    row->addSpacing(4);
    row->addWidget(new SymbolView(QStringLiteral("chevron.right"), Role::muted, 12, content), 0, Qt::AlignVCenter);
    button->setContent(content, 16);
    button->setAccessibleName(revisionTitle(revision));
    connect(button, &QAbstractButton::clicked, this, [this, revision] { select(revision); });
    return button;
}

void TaskHistoryView::addDocument(const QString &title, const std::string &text)
{
    if (text.empty())
        return;
    auto *layout = column();
    layout->insertWidget(layout->count() - 1, new RoleLabel(title, TextStyle::headline, Role::text, columnWidget()));
    auto *card = new CardFrame(18, columnWidget());
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(16, 16, 16, 16);
    auto *body = new RoleLabel(shownText(text), TextStyle::body, Role::text, card);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    cardLayout->addWidget(body);
    layout->insertWidget(layout->count() - 1, card);
}

void TaskHistoryView::addDetail(const pairwell::TaskRevision &revision)
{
    auto *layout = column();
    QWidget *column = columnWidget();
    const auto add = [&](QWidget *widget) { layout->insertWidget(layout->count() - 1, widget); };
    const pairwell::TaskRevisionState &state = revision.state;
    auto *summary = new CardFrame(18, column);
    auto *lines = new QVBoxLayout(summary);
    lines->setContentsMargins(16, 16, 16, 16);
    lines->setSpacing(12);
    lines->addWidget(new RoleLabel(revisionTitle(revision), TextStyle::title2, Role::text, summary, QFont::Bold));
    lines->addWidget(new RoleLabel(dateAndOrigin(revision), TextStyle::body, Role::muted, summary));
    lines->addWidget(new RoleLabel(shownText(state.title), TextStyle::headline, Role::text, summary));
    lines->addWidget(field(QStringLiteral("Task ID"),
                           state.taskKey ? toQString(*state.taskKey).toUpper() : QStringLiteral("Not assigned"), summary));
    lines->addWidget(field(QStringLiteral("Project"), toQString(state.projectName), summary));
    lines->addWidget(field(QStringLiteral("Issue type"), toQString(std::string(pairwell::json::textOf(state.issueType))), summary));
    lines->addWidget(field(QStringLiteral("Status"), toQString(std::string(pairwell::json::textOf(state.status))), summary));
    lines->addWidget(field(QStringLiteral("Priority"), toQString(std::string(pairwell::json::textOf(state.priority))), summary));
    lines->addWidget(field(QStringLiteral("Due date"),
                           state.dueDate ? toQString(*state.dueDate) : QStringLiteral("No due date"), summary));
    if (state.archived)
        lines->addWidget(symbolRow(QStringLiteral("archivebox"), QStringLiteral("Archived at this revision"),
                                   TextStyle::body, Role::text, summary));
    if (state.trashed)
        lines->addWidget(symbolRow(QStringLiteral("trash"), QStringLiteral("In Trash at this revision"), TextStyle::body,
                                   Role::text, summary));
    add(summary);
    addDocument(QStringLiteral("Notes"), state.notes);
    addDocument(QStringLiteral("Definition of done"), state.definitionOfDone);
    if (!state.planMarkdown.empty()) {
        add(new RoleLabel(QStringLiteral("Plan"), TextStyle::headline, Role::text, column));
        auto *card = new CardFrame(18, column);
        auto *cardLayout = new QVBoxLayout(card);
        cardLayout->setContentsMargins(16, 16, 16, 16);
        cardLayout->addWidget(new MarkdownPlanPreview(toQString(state.planMarkdown), true, 12, card));
        add(card);
    }
    add(new RoleLabel(QStringLiteral("Restores task fields, plan, project and status. Revision requests stay with the "
                                     "task. Active agent work stops. Sending to an agent requires a new Send action. "
                                     "Archived revisions reopen in the project."),
                      TextStyle::footnote, Role::muted, column));
    if (!m_confirming) {
        auto *restore = new CapsuleButton(QStringLiteral("Restore this revision"), CapsuleButton::kPill, column,
                                          QStringLiteral("arrow.uturn.backward"));
        setIdentifier(restore, QStringLiteral("historyRestore"));
        connect(restore, &QPushButton::clicked, this, [this] {
            m_confirming = true;
            rebuild();
        });
        add(restore);
        return;
    }
    add(new RoleLabel(QStringLiteral("Restore revision %1? The current version will remain in history.").arg(revision.version),
                      TextStyle::headline, Role::text, column));
    auto *confirm = new QWidget(column);
    auto *row = new QHBoxLayout(confirm);
    row->setContentsMargins(0, 0, 0, 0);
    auto *cancel = new CapsuleButton(QStringLiteral("Cancel"), CapsuleButton::kPill, confirm);
    auto *go = new CapsuleButton(QStringLiteral("Restore revision"), CapsuleButton::kPill, confirm);
    setIdentifier(go, QStringLiteral("historyConfirmRestore"));
    row->addWidget(cancel);
    row->addStretch();
    row->addWidget(go);
    connect(cancel, &QPushButton::clicked, this, [this] {
        m_confirming = false;
        rebuild();
    });
    connect(go, &QPushButton::clicked, this, [this, revision] {
        QPointer<TaskHistoryView> self(this);
        run([self, restore = m_restore, revision]() -> QCoro::Task<void> {
            std::string sentence = co_await restore(revision);
            if (!self)
                co_return;
            self->m_message = std::move(sentence);
            self->m_selected.reset();
            self->m_confirming = false;
        });
    });
    add(confirm);
}

} // namespace quillmere::task

#include "moc_TaskHistoryView.cpp"
