#include "ui/conversation/ThreadSheets.h"

#include "ui/conversation/logic/TaskConversationController.h"
#include "ui/theme/Glass.h"
#include "ui/theme/Palette.h"
#include "ui/theme/core/ShownText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

using quillmere::theme::GlassAction;
using quillmere::theme::glassPrimary;
using quillmere::theme::setGlassAction;
using quillmere::theme::shownText;
using quillmere::theme::uiFont;

namespace quillmere::conversation {

namespace {

QLabel *wrapped(const QString &text, QWidget *parent, qreal size = 13, QFont::Weight weight = QFont::Normal)
{
    auto *label = new QLabel(shownText(text), parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(uiFont(size, weight));
    return label;
}

QPushButton *button(const QString &text, const char *id, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(id));
    b->setAccessibleName(text);
    setGlassAction(b, GlassAction{.prominent = false, .height = 30, .cornerRadius = {}, .usesAccentOutline = false,
                                  .destructive = false});
    return b;
}

QWidget *leastSheet(const QString &title, const char *id, std::function<void()> close, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QString::fromLatin1(id));
    box->setAccessibleName(title);
    box->setMinimumWidth(360);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(12);
    column->addWidget(wrapped(title, box, 17, QFont::DemiBold));
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *closeButton = button(QStringLiteral("Close"), "composerSheetClose", box);
    QObject::connect(closeButton, &QPushButton::clicked, box, [close] { close(); });
    row->addWidget(closeButton);
    column->addLayout(row);
    return box;
}

} // namespace

ThreadSheets &threadSheets()
{
    static ThreadSheets sheets{.handoff = leastHandoffReview,
                               .quote = leastQuote,
                               .search = leastSearch,
                               .dictation = leastDictation,
                               .windowCapture = leastWindowCapture,
                               .draftText = leastDraftText};
    return sheets;
}

std::string blockQuote(const std::string &text)
{
    std::string out = "> ";
    for (const char c : text) {
        out += c;
        if (c == '\n')
            out += "> ";
    }
    return out;
}

QWidget *leastHandoffReview(WorkspaceModel &, const WorkItem &task, const HandoffReview &review,
                            std::function<void()>, std::function<void()> close, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("providerHandoffReview"));
    box->setMinimumWidth(420);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);
    column->addWidget(wrapped(QStringLiteral("Hand off to another agent"), box, 17, QFont::DemiBold));
    column->addWidget(wrapped(QString::fromStdString(task.title), box));
    QStringList agents;
    for (const Agent agent : review.providers)
        agents << QString::fromUtf8(displayTitle(agent).data(), qsizetype(displayTitle(agent).size()));
    if (!agents.isEmpty())
        column->addWidget(wrapped(QStringLiteral("Can continue with: ") + agents.join(QStringLiteral(", ")), box));
    column->addWidget(wrapped(review.replies.size() == 1
                                  ? QStringLiteral("1 reply goes with the hand-off.")
                                  : QStringLiteral("%1 replies go with the hand-off.").arg(review.replies.size()),
                              box, 12));
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *closeButton = button(QStringLiteral("Close"), "providerHandoffClose", box);
    QObject::connect(closeButton, &QPushButton::clicked, box, [close] { close(); });
    row->addWidget(closeButton);
    column->addLayout(row);
    return box;
}

QWidget *leastQuote(WorkspaceModel &, const WorkItem &, const ConversationEvent &reply,
                    std::function<bool(const std::string &)> insert, std::function<void()> close, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("taskConversationQuote"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    column->addWidget(wrapped(QString::fromStdString(reply.title), box, 12, QFont::DemiBold));
    auto *text = wrapped(QString::fromStdString(reply.text).left(600), box, 12);
    text->setMaximumWidth(420);
    text->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(text);
    auto *row = new QHBoxLayout;
    auto *cancel = button(QStringLiteral("Cancel"), "quoteCancel", box);
    auto *add = button(QStringLiteral("Insert quote"), "quoteInsert", box);
    glassPrimary(add);
    const std::string quote = blockQuote(reply.text);
    QObject::connect(cancel, &QPushButton::clicked, box, [close] { close(); });
    QObject::connect(add, &QPushButton::clicked, box, [insert, quote] { insert(quote); });
    row->addStretch(1);
    row->addWidget(cancel);
    row->addWidget(add);
    column->addLayout(row);
    return box;
}

QWidget *leastDictation(WorkspaceModel &, const WorkItem &, std::size_t, std::function<void(const std::string &)>,
                        std::function<void()> close, QWidget *parent)
{
    return leastSheet(QStringLiteral("Dictate message"), "taskComposerDictation", std::move(close), parent);
}

QWidget *leastWindowCapture(WorkspaceModel &, const WorkItem &, std::size_t, std::function<bool(const std::string &)>,
                            std::function<void()> close, QWidget *parent)
{
    return leastSheet(QStringLiteral("Capture a window"), "taskWindowCapture", std::move(close), parent);
}

QWidget *leastDraftText(WorkspaceModel &, const WorkItem &, const rules::TaskTextChoice &choice,
                        std::function<bool(const std::string &)>, std::function<void()> close, QWidget *parent)
{
    const auto name = displayTitle(choice.agent);
    return leastSheet(QStringLiteral("Draft text with ") + QString::fromUtf8(name.data(), qsizetype(name.size())),
                      "taskDraftText", std::move(close), parent);
}

QWidget *leastSearch(TaskConversationController &thread, std::function<void(const std::string &entryId)> reveal,
                     std::function<void()> close, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("taskConversationSearch"));
    box->setMinimumWidth(320);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    auto *field = new QLineEdit(box);
    field->setObjectName(QStringLiteral("taskSearchField"));
    field->setPlaceholderText(QStringLiteral("Search this task"));
    field->setAccessibleName(QStringLiteral("Search this task"));
    field->setClearButtonEnabled(true);
    auto *hits = new QListWidget(box);
    hits->setObjectName(QStringLiteral("taskSearchHits"));
    hits->setAccessibleName(QStringLiteral("Matches"));
    hits->setMinimumHeight(180);
    column->addWidget(field);
    column->addWidget(hits);
    const QPointer<TaskConversationController> owner(&thread);
    QObject::connect(field, &QLineEdit::textChanged, hits, [owner, hits](const QString &typed) {
        hits->clear();
        const QStringList words = typed.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (!owner || words.isEmpty())
            return;
        const auto &entries = owner->entries();
        // Newest first, as the user most likely looks for something recent.
        for (auto it = entries.rbegin(); it != entries.rend() && hits->count() < 40; ++it) {
            const QString text = QString::fromStdString(it->event() ? it->event()->text : it->comment()->text);
            if (!std::all_of(words.begin(), words.end(),
                             [&](const QString &w) { return text.contains(w, Qt::CaseInsensitive); }))
                continue;
            const QString who = it->event() ? QString::fromStdString(it->event()->title) : QStringLiteral("You");
            auto *item = new QListWidgetItem(who + QStringLiteral(" · ") + text.simplified().left(90), hits);
            item->setData(Qt::UserRole, QString::fromStdString(it->id()));
        }
    });
    const auto open = [reveal, close](QListWidgetItem *item) {
        reveal(item->data(Qt::UserRole).toString().toStdString());
        close();
    };
    QObject::connect(hits, &QListWidget::itemActivated, box, open);
    QObject::connect(hits, &QListWidget::itemClicked, box, open);
    QObject::connect(field, &QLineEdit::returnPressed, box, [hits, open] {
        if (hits->count() > 0)
            open(hits->item(0));
    });
    box->setFocusProxy(field);
    return box;
}

} // namespace quillmere::conversation
