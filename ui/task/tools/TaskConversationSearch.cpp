#include "ui/task/tools/TaskConversationSearch.h"

#include "model/WorkspaceModel.h"
#include "service/ops/Operations.h"
#include "ui/sheets/SheetChrome.h"
#include "ui/task/logic/DraftTimer.h"
#include "ui/theme/Glass.h"
#include "ui/theme/IconButton.h"
#include "ui/theme/Palette.h"
#include "ui/theme/RoleLabel.h"
#include "ui/theme/TextStyle.h"
#include "ui/theme/ThemedScrollView.h"
#include "ui/theme/core/ShownText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace quillmere::task {

using namespace theme;

namespace {

constexpr int kSearchWidth = 420;
constexpr int kSearchHeight = 380;
constexpr int kSearchPadding = 15;
constexpr int kFieldHeight = 34;
constexpr qreal kFieldRadius = 7; // the glass search surface

// A match as a plain button whose text the screen reader reads whole.
QPushButton *matchRow(const TaskFindMatch &match, QWidget *parent)
{
    auto *row = new QPushButton(parent);
    row->setFlat(true);
    row->setObjectName(QStringLiteral("taskThreadSearchMatch"));
    const QString title = QString::fromStdString(match.title);
    const QString excerpt = QString::fromStdString(match.excerpt);
    row->setAccessibleName(excerpt.isEmpty() ? title : title + QStringLiteral(", ") + excerpt);
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(9, 9, 9, 9);
    column->setSpacing(4);
    auto *head = new QLabel(shownText(title), row);
    head->setTextFormat(Qt::PlainText);
    head->setFont(textFont(TextStyle::caption, QFont::DemiBold));
    head->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(head);
    if (!excerpt.isEmpty()) {
        auto *body = new RoleLabel(shownText(excerpt), TextStyle::callout, RoleLabel::Role::muted, row);
        body->setAttribute(Qt::WA_TransparentForMouseEvents);
        body->setMaximumHeight(body->fontMetrics().lineSpacing() * 2);
        column->addWidget(body);
    }
    row->setMinimumHeight(column->sizeHint().height());
    return row;
}

} // namespace

TaskConversationSearch::TaskConversationSearch(WorkspaceModel &model, const WorkItem &task, QWidget *parent,
                                               std::unique_ptr<quillmere::task::DraftTimer> timer)
    : QWidget(parent), m_field(new QLineEdit(this)),
      m_clear(new IconButton(QStringLiteral("xmark"), QStringLiteral("Clear search"), this)),
      m_modes(new QStackedWidget(this)), m_scroll(new ThemedScrollView(Qt::Vertical, this)),
      m_back(new QPushButton(QStringLiteral("Results"), this)),
      m_detailTitle(new RoleLabel(QString(), TextStyle::headline, RoleLabel::Role::text, this)),
      m_source(new QTextBrowser(this)),
      m_error(new RoleLabel(QString(), TextStyle::caption, RoleLabel::Role::danger, this))
{
    setObjectName(QStringLiteral("taskConversationSearch"));
    setAccessibleName(QStringLiteral("Search this task"));
    setFixedSize(kSearchWidth, kSearchHeight);
    if (!timer)
        timer = std::make_unique<quillmere::task::QtDraftTimer>();
    const std::string taskId = task.id;
    m_search = new tools::ThreadSearch(
        [&model, taskId](std::string query) -> QCoro::Task<TaskFindResults> {
            auto request = quillmere::ops::taskFind(taskId, query);
            co_return co_await model.send(std::move(request));
        },
        [&model, taskId](TaskFindMatch match) -> QCoro::Task<TaskSource> {
            auto request = quillmere::ops::taskFindSource(taskId, match.id, match.kind);
            co_return co_await model.send(std::move(request));
        },
        std::move(timer), this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kSearchPadding, kSearchPadding, kSearchPadding, kSearchPadding);
    column->setSpacing(12);

    // Search mode: title, query row, list.
    auto *searchPage = new QWidget(this);
    auto *searchColumn = new QVBoxLayout(searchPage);
    searchColumn->setContentsMargins(0, 0, 0, 0);
    searchColumn->setSpacing(12);
    searchColumn->addWidget(
        new sheets::SheetTitle(QStringLiteral("Search this task"),
                       {.style = quillmere::theme::TextStyle::headline, .caption = {}, .close = nullptr},
                       searchPage));
    auto *queryRow = new SurfaceFrame(kFieldRadius, searchPage);
    queryRow->setFixedHeight(kFieldHeight);
    auto *queryLayout = new QHBoxLayout(queryRow);
    queryLayout->setContentsMargins(12, 0, 12, 0);
    queryLayout->setSpacing(7);
    m_field->setObjectName(QStringLiteral("taskThreadSearch"));
    m_field->setAccessibleName(QStringLiteral("Find in thread"));
    m_field->setPlaceholderText(QStringLiteral("Find in thread"));
    m_field->setFrame(false);
    m_clear->setObjectName(QStringLiteral("clearTaskThreadSearch"));
    queryLayout->addWidget(m_field, 1);
    queryLayout->addWidget(m_clear);
    searchColumn->addWidget(queryRow);
    m_scroll->setWidgetResizable(true);
    searchColumn->addWidget(m_scroll, 1);
    m_modes->addWidget(searchPage);

    // Detail mode: back, the match's title, its whole text.
    auto *detailPage = new QWidget(this);
    auto *detailColumn = new QVBoxLayout(detailPage);
    detailColumn->setContentsMargins(0, 0, 0, 0);
    detailColumn->setSpacing(12);
    auto *header = new QHBoxLayout;
    m_back->setObjectName(QStringLiteral("taskThreadSearchResults"));
    m_back->setAccessibleName(QStringLiteral("Results"));
    header->addWidget(m_back);
    header->addStretch(1);
    m_detailTitle->setWordWrap(false);
    header->addWidget(m_detailTitle);
    detailColumn->addLayout(header);
    m_source->setObjectName(QStringLiteral("taskThreadSearchSource"));
    m_source->setAccessibleName(QStringLiteral("Entry text"));
    m_source->setReadOnly(true);
    m_source->setFrameShape(QFrame::NoFrame);
    detailColumn->addWidget(m_source, 1);
    m_modes->addWidget(detailPage);

    column->addWidget(m_modes, 1);
    m_error->setObjectName(QStringLiteral("taskThreadSearchError"));
    column->addWidget(m_error);

    connect(m_field, &QLineEdit::textChanged, m_search, &tools::ThreadSearch::setQuery);
    connect(m_clear, &QAbstractButton::clicked, this, [this] {
        m_field->clear();
        m_field->setFocus();
    });
    connect(m_back, &QPushButton::clicked, this, [this] {
        m_search->back();
        m_field->setFocus();
    });
    connect(m_search, &tools::ThreadSearch::changed, this, &TaskConversationSearch::refresh);
    refresh();
}

QList<QPushButton *> TaskConversationSearch::rows() const
{
    if (!m_list || !m_scroll->isVisibleTo(this))
        return {};
    return m_list->findChildren<QPushButton *>(QStringLiteral("taskThreadSearchMatch"));
}

QString TaskConversationSearch::errorText() const
{
    return m_error->isVisibleTo(this) ? m_error->text() : QString();
}

QString TaskConversationSearch::listMessage() const
{
    if (!m_list || !m_scroll->isVisibleTo(this))
        return {};
    QStringList texts;
    for (auto *label : m_list->findChildren<RoleLabel *>(QStringLiteral("taskThreadSearchNote")))
        texts << label->text();
    return texts.join(QLatin1Char('\n'));
}

QString TaskConversationSearch::sourceText() const
{
    return m_source->isVisibleTo(this) ? m_source->toPlainText() : QString();
}

void TaskConversationSearch::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_field->setFocus();
}

void TaskConversationSearch::refresh()
{
    m_clear->setVisible(!m_field->text().isEmpty());
    const auto &selection = m_search->selection();
    m_modes->setCurrentIndex(selection ? 1 : 0);
    if (selection) {
        m_detailTitle->setText(shownText(selection->title));
        const auto &source = m_search->source();
        m_source->setVisible(source.has_value());
        if (source) {
            m_source->setFont(selection->kind == "output" ? codeFont(TextStyle::body) : textFont(TextStyle::body));
            m_source->setPlainText(shownText(source->text.empty() ? selection->title : source->text));
        }
    }
    m_scroll->setVisible(m_search->showsResults());
    if (m_search->showsResults() && m_listed != m_search->results())
        rebuildList();
    m_error->setText(m_search->error().value_or(QString()));
    m_error->setAccessibleName(m_error->text());
    m_error->setVisible(m_search->error().has_value());
}

void TaskConversationSearch::rebuildList()
{
    m_listed = m_search->results();
    m_list = new QWidget;
    m_rows = new QVBoxLayout(m_list);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(5);
    if (m_listed->matches.empty()) {
        auto *none =
            new RoleLabel(QStringLiteral("No matches in this task."), TextStyle::body, RoleLabel::Role::muted, m_list);
        none->setObjectName(QStringLiteral("taskThreadSearchNote"));
        m_rows->addWidget(none);
    }
    for (const TaskFindMatch &match : m_listed->matches) {
        QPushButton *row = matchRow(match, m_list);
        connect(row, &QPushButton::clicked, this, [this, match] {
            m_search->choose(match);
            m_back->setFocus();
        });
        m_rows->addWidget(row);
    }
    if (m_listed->more) {
        auto *more = new RoleLabel(QStringLiteral("Refine your search to see earlier matches."), TextStyle::caption,
                                   RoleLabel::Role::muted, m_list);
        more->setObjectName(QStringLiteral("taskThreadSearchNote"));
        m_rows->addWidget(more);
    }
    m_rows->addStretch(1);
    m_scroll->setWidget(m_list);
}

} // namespace quillmere::task

#include "moc_TaskConversationSearch.cpp"
