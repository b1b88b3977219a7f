#include "ui/task/tools/TaskConversationQuote.h"

#include "model/WorkspaceModel.h"
#include "service/BuildInfo.h"
#include "service/ServiceFailure.h"
#include "service/ops/Operations.h"
#include "ui/sheets/SheetChrome.h"
#include "ui/task/tools/logic/QuoteRules.h"
#include "ui/theme/Glass.h"
#include "ui/theme/Palette.h"
#include "ui/theme/RoleLabel.h"
#include "ui/theme/TextStyle.h"
#include "ui/theme/core/ShownText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextCursor>
#include <QVBoxLayout>

namespace quillmere::task {

using namespace theme;

namespace tools = tools;

namespace {

constexpr int kWidth = 450;
constexpr int kPadding = 16;
constexpr int kTextHeight = 170;

QString taskLabel(const WorkItem &task)
{
    return QString::fromStdString(task.taskKey.value_or(task.id));
}

} // namespace

TaskConversationQuote::TaskConversationQuote(WorkspaceModel &model, const WorkItem &task, std::string message,
                                             QString author, QString text, Insert insert, QWidget *parent,
                                             Verify verify)
    : QWidget(parent), m_task(task), m_message(std::move(message)), m_text(std::move(text)),
      m_insertQuote(std::move(insert)), m_verify(std::move(verify)), m_stages(new QStackedWidget(this)),
      m_reply(new QPlainTextEdit(this)), m_review(new QPushButton(QStringLiteral("Review quote"), this)),
      m_excerpt(new QPlainTextEdit(this)), m_back(new QPushButton(QStringLiteral("Back"), this)),
      m_edited(new QLabel(QStringLiteral("Edited excerpt"), this)),
      m_insert(new QPushButton(QStringLiteral("Insert quote"), this)),
      m_errorLine(new RoleLabel(QString(), TextStyle::caption, RoleLabel::Role::danger, this))
{
    setObjectName(QStringLiteral("taskConversationQuote"));
    setAccessibleName(QStringLiteral("Quote reply"));
    setFixedWidth(kWidth);
    if (!m_verify) {
        const std::string taskId = task.id, id = m_message;
        m_verify = [&model, taskId, id](std::string excerpt) -> QCoro::Task<VerifiedQuote> {
            auto request = quillmere::ops::taskVerifyQuote(taskId, id, excerpt);
            co_return co_await model.send(std::move(request));
        };
    }
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(12);
    column->addWidget(new sheets::SheetTitle(QStringLiteral("Quote reply"),
                                     {.style = quillmere::theme::TextStyle::headline,
                                      .caption = shownText(author + QStringLiteral(" · ") + taskLabel(task)),
                                      .close = nullptr},
                                     this));

    auto *selecting = new QWidget(this);
    auto *selectColumn = new QVBoxLayout(selecting);
    selectColumn->setContentsMargins(0, 0, 0, 0);
    selectColumn->setSpacing(12);
    m_reply->setObjectName(QStringLiteral("quoteReply"));
    m_reply->setAccessibleName(QStringLiteral("Agent reply"));
    m_reply->setReadOnly(true);
    m_reply->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_reply->setPlainText(m_text);
    m_reply->setFixedHeight(kTextHeight);
    selectColumn->addWidget(m_reply);
    auto *selectRow = new QHBoxLayout;
    selectRow->addWidget(new RoleLabel(QStringLiteral("Select up to 3,000 characters."), TextStyle::caption,
                                       RoleLabel::Role::muted, selecting));
    selectRow->addStretch(1);
    m_review->setObjectName(QStringLiteral("reviewQuote"));
    m_review->setAccessibleName(m_review->text());
    glassPrimary(m_review, false);
    selectRow->addWidget(m_review);
    selectColumn->addLayout(selectRow);
    m_stages->addWidget(selecting);

    auto *reviewingPage = new QWidget(this);
    auto *reviewColumn = new QVBoxLayout(reviewingPage);
    reviewColumn->setContentsMargins(0, 0, 0, 0);
    reviewColumn->setSpacing(12);
    m_excerpt->setObjectName(QStringLiteral("quoteExcerpt"));
    m_excerpt->setAccessibleName(QStringLiteral("Quoted excerpt"));
    m_excerpt->setFixedHeight(kTextHeight);
    m_excerpt->setTabChangesFocus(true);
    reviewColumn->addWidget(m_excerpt);
    auto *reviewRow = new QHBoxLayout;
    m_back->setAccessibleName(QStringLiteral("Back"));
    reviewRow->addWidget(m_back);
    m_edited->setFont(textFont(TextStyle::caption));
    reviewRow->addWidget(m_edited);
    reviewRow->addStretch(1);
    m_insert->setObjectName(QStringLiteral("insertQuote"));
    m_insert->setAccessibleName(m_insert->text());
    glassPrimary(m_insert, false);
    reviewRow->addWidget(m_insert);
    reviewColumn->addLayout(reviewRow);
    m_stages->addWidget(reviewingPage);
    column->addWidget(m_stages);
    m_errorLine->setObjectName(QStringLiteral("quoteError"));
    column->addWidget(m_errorLine);

    connect(m_reply, &QPlainTextEdit::selectionChanged, this, &TaskConversationQuote::refresh);
    connect(m_excerpt, &QPlainTextEdit::textChanged, this, &TaskConversationQuote::refresh);
    connect(m_review, &QPushButton::clicked, this, &TaskConversationQuote::review);
    connect(m_back, &QPushButton::clicked, this, &TaskConversationQuote::back);
    connect(m_insert, &QPushButton::clicked, this, &TaskConversationQuote::verifyAndInsert);
    refresh();
}

QString TaskConversationQuote::selection() const
{
    // The widget hands back paragraph separators: counted and sent as line feeds.
    return tools::plainSelection(m_reply->textCursor().selectedText());
}

QString TaskConversationQuote::errorText() const
{
    return m_errorLine->isVisibleTo(this) ? m_errorLine->text() : QString();
}

bool TaskConversationQuote::showsEdited() const
{
    return m_edited->isVisibleTo(this);
}

void TaskConversationQuote::review()
{
    const QString taken = tools::quotableText(selection(), m_text);
    if (!tools::validQuote(taken))
        return;
    m_original = taken;
    m_excerpt->setPlainText(taken);
    refresh();
    m_excerpt->setFocus();
}

void TaskConversationQuote::back()
{
    m_original.reset();
    m_error.reset();
    refresh();
    m_reply->setFocus();
}

void TaskConversationQuote::verifyAndInsert()
{
    if (!m_original || m_saving)
        return;
    const QString excerpt = m_excerpt->toPlainText();
    if (!tools::validQuote(excerpt))
        return;
    const auto link = tools::replyLink(m_task.id, m_message, quillmere::BuildInfo::application().isQaBuild());
    if (!link)
        return;
    m_saving = true;
    m_error.reset();
    refresh();
    [](QPointer<TaskConversationQuote> self, Verify verify, Insert insert, QString original, QString excerpt,
       QString link, QString label) -> QCoro::Task<> {
        try {
            const VerifiedQuote verified = co_await verify(original.toStdString());
            // The host refuses when the popover is gone: insert knows that.
            const bool inserted = insert(tools::quoteText(QString::fromStdString(verified.author), label, link,
                                                          original, excerpt));
            if (!self)
                co_return;
            if (!inserted)
                self->m_error = QStringLiteral("This quote would exceed the 10,000-character draft limit.");
        } catch (...) {
            if (!self)
                co_return;
            self->m_error = QString::fromStdString(quillmere::describeFailure(std::current_exception()));
        }
        self->m_saving = false;
        self->refresh();
    }(QPointer<TaskConversationQuote>(this), m_verify, m_insertQuote, *m_original, excerpt, *link, taskLabel(m_task));
}

void TaskConversationQuote::refresh()
{
    m_stages->setCurrentIndex(m_original ? 1 : 0);
    m_review->setEnabled(tools::validQuote(tools::quotableText(selection(), m_text)));
    const QString excerpt = m_excerpt->toPlainText();
    m_edited->setVisible(m_original && excerpt != *m_original);
    m_insert->setEnabled(!m_saving && tools::validQuote(excerpt));
    m_errorLine->setText(m_error.value_or(QString()));
    m_errorLine->setAccessibleName(m_errorLine->text());
    m_errorLine->setVisible(m_error.has_value());
}

} // namespace quillmere::task

#include "moc_TaskConversationQuote.cpp"
