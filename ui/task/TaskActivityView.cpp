#include "ui/task/TaskActivityView.h"

#include "service/ServiceFailure.h"
#include "ui/task/TaskControls.h"
#include "ui/theme/core/DateText.h"
#include "ui/theme/core/ShownText.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QShowEvent>
#include <QVBoxLayout>

namespace DateText = quillmere::theme::DateText;

namespace quillmere::task {

using namespace theme;
using Role = RoleLabel::Role;

namespace {

RoleLabel *selectable(const QString &text, TextStyle style, QWidget *parent)
{
    auto *label = new RoleLabel(shownText(text), style, Role::text, parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

void insertBeforeStretch(QVBoxLayout *layout, QWidget *widget)
{
    layout->insertWidget(layout->count() - 1, widget);
}

} // namespace

TaskActivityView::TaskActivityView(std::optional<pairwell::TaskActivityPage> page, bool waitingForComputer,
                                   std::optional<std::string> commentID, LoadActivity load, OpenImage openImage,
                                   QWidget *parent)
    : TaskPane(16, parent), m_page(std::move(page)), m_waiting(waitingForComputer), m_commentID(std::move(commentID)),
      m_load(std::move(load)), m_openImage(std::move(openImage))
{
    addTitle(m_commentID ? QStringLiteral("Revision request activity") : QStringLiteral("Activity"));
    header()->addStretch();
    auto *close = new CapsuleButton(QStringLiteral("Close"), CapsuleButton::kPill, this);
    setIdentifier(close, QStringLiteral("activityClose"));
    connect(close, &QPushButton::clicked, this, &TaskActivityView::closeRequested);
    header()->addWidget(close);
    rebuild();
}

void TaskActivityView::setPage(std::optional<pairwell::TaskActivityPage> page)
{
    if (page == m_page)
        return;
    const auto firstID = [](const std::optional<pairwell::TaskActivityPage> &p) -> std::optional<std::string> {
        if (!p || p->entries.empty())
            return std::nullopt;
        return p->entries.front().id;
    };
    const bool newTop = firstID(page) != firstID(m_page);
    m_page = std::move(page);
    if (newTop)
        openNewestAgentAnswer();
    rebuild();
}

void TaskActivityView::showEvent(QShowEvent *event)
{
    TaskPane::showEvent(event);
    if (event->spontaneous())
        return;
    fetch(std::nullopt);
    openNewestAgentAnswer();
    rebuild();
}

void TaskActivityView::openNewestAgentAnswer()
{
    if (!m_commentID || !m_page)
        return;
    for (const pairwell::TaskActivityEntry &entry : m_page->entries)
        if (entry.kind == "agent") {
            m_expanded.insert(entry.id);
            return;
        }
}

void TaskActivityView::fetch(std::optional<std::int64_t> before)
{
    if (m_loading)
        return;
    m_loading = true;
    m_failure.reset();
    rebuild();
    [](QPointer<TaskActivityView> self, LoadActivity load, std::optional<std::int64_t> cursor) -> QCoro::Task<> {
        std::optional<std::string> failure;
        try {
            co_await load(cursor);
        } catch (const std::exception &error) {
            failure = describeFailure(error);
        }
        if (!self)
            co_return;
        self->m_failure = std::move(failure);
        self->m_loading = false;
        self->rebuild();
    }(QPointer<TaskActivityView>(this), m_load, before);
}

void TaskActivityView::rebuild()
{
    clearColumn();
    QWidget *column = columnWidget();
    QVBoxLayout *layout = this->column();
    insertBeforeStretch(layout, new RoleLabel(m_commentID
                                                  ? QStringLiteral("The agent’s response and recorded changes for your revision request.")
                                                  : QStringLiteral("Task changes and agent updates."),
                                              TextStyle::callout, Role::muted, column));
    if (m_failure)
        insertBeforeStretch(layout, new RoleLabel(toQString(*m_failure), TextStyle::body, Role::danger, column));
    if (m_waiting)
        insertBeforeStretch(layout, symbolRow(QStringLiteral("clock"), QStringLiteral("Waiting for your computer to load activity…"),
                                              TextStyle::footnote, Role::muted, column));
    if (!m_page) {
        insertBeforeStretch(layout, progressRow(QStringLiteral("Loading activity…"), TextStyle::body, column));
        return;
    }
    for (const pairwell::TaskActivityEntry &entry : m_page->entries)
        insertBeforeStretch(layout, entryCard(entry));
    if (m_page->entries.empty())
        insertBeforeStretch(layout, new RoleLabel(QStringLiteral("No activity yet."), TextStyle::body, Role::muted, column));
    if (const auto cursor = m_page->nextBefore) {
        auto *older = new CapsuleButton(QStringLiteral("Load older activity"), CapsuleButton::kPill, column);
        setIdentifier(older, QStringLiteral("activityLoadOlder"));
        older->setEnabled(!m_waiting && !m_loading);
        connect(older, &QPushButton::clicked, this, [this, cursor] { fetch(cursor); });
        insertBeforeStretch(layout, older);
    }
}

QWidget *TaskActivityView::entryCard(const pairwell::TaskActivityEntry &entry)
{
    auto *card = new CardFrame(18, columnWidget());
    setIdentifier(card, toQString("activityEntry-" + entry.id));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    auto *top = new QWidget(card);
    auto *row = new QHBoxLayout(top);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto *symbol = new SymbolView(toQString(std::string(entry.symbol())), Role::accent, 14, top);
    symbol->setFixedWidth(22);
    row->addWidget(symbol, 0, Qt::AlignTop);
    auto *texts = new QWidget(top);
    auto *lines = new QVBoxLayout(texts);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(5);
    lines->addWidget(new RoleLabel(shownText(entry.summary), TextStyle::headline, Role::text, texts));
    lines->addWidget(new RoleLabel(shownText(entry.actor) + QStringLiteral(" · ") + DateText::storedTime(entry.createdAt),
                                   TextStyle::caption, Role::muted, texts));
    row->addWidget(texts, 1);
    layout->addWidget(top);

    if (!entry.detail.empty()) {
        if (m_commentID && entry.kind == "change") {
            layout->addWidget(new RoleLabel(QStringLiteral("Changes"), TextStyle::caption, Role::muted, card, QFont::DemiBold));
            layout->addWidget(selectable(toQString(entry.detail), TextStyle::callout, card));
        } else {
            auto *details = new Disclosure(new RoleLabel(QStringLiteral("Details"), TextStyle::body, Role::text),
                                           selectable(toQString(entry.detail), TextStyle::callout, nullptr),
                                           m_expanded.contains(entry.id), card);
            setIdentifier(details, toQString("activityDetails-" + entry.id));
            connect(details, &Disclosure::toggled, this, [this, id = entry.id](bool open) {
                if (open)
                    m_expanded.insert(id);
                else
                    m_expanded.erase(id);
            });
            layout->addWidget(details);
        }
    }
    for (const pairwell::TaskActivityImage &image : entry.images) {
        if (m_openImage) {
            // Painted as it is: no shortcut marks to double.
            auto *button =
                new CapsuleButton(shownText(image.name), CapsuleButton::kPill, card, QStringLiteral("photo"));
            connect(button, &QPushButton::clicked, this, [this, image] { m_openImage(image); });
            layout->addWidget(button, 0, Qt::AlignLeft);
        } else {
            layout->addWidget(symbolRow(QStringLiteral("photo"), shownText(image.name) + QStringLiteral(" · Saved on your computer"),
                                        TextStyle::footnote, Role::text, card));
        }
    }
    return card;
}

TaskActivitySummary::TaskActivitySummary(pairwell::TaskActivityPage page, QWidget *parent)
    : QWidget(parent), m_page(std::move(page))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *button = new CapsuleButton(QStringLiteral("View activity"), CapsuleButton::kPill, this,
                                     QStringLiteral("clock.arrow.circlepath"));
    setIdentifier(button, QStringLiteral("taskActivity"));
    connect(button, &QPushButton::clicked, this, &TaskActivitySummary::open);
    layout->addWidget(button);
}

EarlierTaskActivityView::EarlierTaskActivityView(std::vector<pairwell::PhoneComment> comments, QWidget *parent)
    : TaskPane(16, parent)
{
    addTitle(QStringLiteral("Earlier activity"));
    header()->addStretch();
    auto *close = new CapsuleButton(QStringLiteral("Close"), CapsuleButton::kPill, this);
    setIdentifier(close, QStringLiteral("earlierActivityClose"));
    connect(close, &QPushButton::clicked, this, &EarlierTaskActivityView::closeRequested);
    header()->addWidget(close);
    QWidget *column = columnWidget();
    insertBeforeStretch(this->column(),
                        new RoleLabel(QStringLiteral("Messages from an older computer are kept here. Update Quillmere on "
                                                     "your computer to link new agent responses to your revision requests."),
                                      TextStyle::callout, Role::muted, column));
    for (auto it = comments.rbegin(); it != comments.rend(); ++it) {
        auto *card = new CardFrame(18, column);
        auto *layout = new QVBoxLayout(card);
        layout->setContentsMargins(16, 16, 16, 16);
        auto *label = new QWidget;
        auto *lines = new QVBoxLayout(label);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(4);
        lines->addWidget(new RoleLabel(QStringLiteral("Earlier message"), TextStyle::headline, Role::text, label));
        lines->addWidget(new RoleLabel(DateText::storedTime(it->createdAt), TextStyle::caption, Role::muted, label));
        layout->addWidget(new Disclosure(label, selectable(toQString(it->text), TextStyle::body, nullptr), false, card));
        insertBeforeStretch(this->column(), card);
    }
}

} // namespace quillmere::task

#include "moc_TaskActivityView.cpp"
