#include "ui/window/WorkspaceSearch.h"

#include "model/WorkspaceModel.h"
#include "ui/theme/Glass.h"
#include "ui/theme/IconButton.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Palette.h"
#include "ui/theme/SearchSurface.h"
#include "ui/theme/TextStyle.h"
#include "ui/theme/ThemedScrollView.h"
#include "ui/window/PageParts.h"
#include "ui/window/WorkspaceSearchRows.h"
#include "ui/theme/core/ShownText.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace icons = quillmere::theme::icons;

namespace quillmere::window {

using namespace theme;

using S = SearchSheetMetrics;

WorkspaceSearch::WorkspaceSearch(WorkspaceModel &model, QWidget *parent)
    : QWidget(parent), m_model(model), m_field(new QLineEdit(this)),
      m_clear(new IconButton(QStringLiteral("xmark.circle.fill"), QStringLiteral("Clear search"), this)), m_chips{},
      m_content(new QStackedWidget(this)),
      m_message(new RoleLabel(QString(), theme::TextStyle::body, RoleLabel::Role::muted, this)),
      m_scroll(new ThemedScrollView(Qt::Vertical, this)), m_debounce(new QTimer(this))
{
    setObjectName(QStringLiteral("workspaceSearch"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(S::kPadding, S::kPadding, S::kPadding, S::kPadding);
    column->setSpacing(S::kSpacing);

    auto *searchRow = new QHBoxLayout;
    searchRow->setSpacing(S::kSearchSpacing);
    auto *group = new QWidget(this);
    auto *field = new QHBoxLayout(group);
    field->setContentsMargins(S::kFieldPadding, 0, S::kFieldPadding, 0);
    field->setSpacing(S::kFieldSpacing);
    group->setFixedHeight(S::kFieldHeight);
    auto *glass = new QLabel(group);
    glass->setObjectName(QStringLiteral("glass"));
    m_field->setPlaceholderText(QStringLiteral("Find in Quillmere"));
    m_field->setObjectName(QStringLiteral("workspaceSearchField"));
    m_field->setFrame(false);
    m_field->installEventFilter(this);
    field->addWidget(glass);
    field->addWidget(m_field, 1);
    field->addWidget(m_clear);
    auto *close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("workspaceSearchClose"));
    connect(close, &QPushButton::clicked, this, [this] { m_model.window().setSheet(std::nullopt); });
    auto *surface = theme::glassSearchSurface(group);
    theme::ringWhileFocused(surface, m_field, theme::kSearchSurfaceRadius);
    searchRow->addWidget(surface, 1);
    searchRow->addWidget(close);
    column->addLayout(searchRow);

    auto *scopes = new QHBoxLayout;
    scopes->setSpacing(S::kChipSpacing);
    const QString labels[] = {QStringLiteral("All"), QStringLiteral("Tasks"), QStringLiteral("Conversations")};
    for (int i = 0; i < 3; ++i) {
        m_chips[i] = new QPushButton(labels[i], this);
        m_chips[i]->setCheckable(true);
        m_chips[i]->setAutoExclusive(true);
        setGlassAction(m_chips[i], GlassAction{.prominent = false,
                                               .height = S::kChipHeight,
                                               .cornerRadius = std::nullopt,
                                               .usesAccentOutline = false,
                                               .destructive = false});
        connect(m_chips[i], &QPushButton::clicked, this, [this, i] { setScope(static_cast<SearchScope>(i)); });
        scopes->addWidget(m_chips[i]);
    }
    m_chips[0]->setChecked(true);
    scopes->addStretch(1);
    column->addLayout(scopes);
    column->addWidget(new Divider(Qt::Horizontal, this));

    m_message->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_message->setWordWrap(true);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setObjectName(QStringLiteral("workspaceSearchMessage"));
    m_scroll->setTrackRole([](const Palette &palette) { return palette.panelShade(); });
    m_content->addWidget(m_message);
    m_content->addWidget(m_scroll);
    column->addWidget(m_content, 1);

    m_debounce->setSingleShot(true);
    m_debounce->setTimerType(Qt::PreciseTimer);
    m_debounce->setInterval(kDebounceMilliseconds);
    connect(m_clear, &QAbstractButton::clicked, this, [this] {
        m_model.window().setWorkspaceSearchQuery({});
        m_field->setFocus();
    });
    connect(m_field, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_model.window().setWorkspaceSearchQuery(text.toStdString()); });
    connect(&m_model.window(), &WindowState::workspaceSearchQueryChanged, this, &WorkspaceSearch::queryChanged);

    m_field->setText(QString::fromStdString(m_model.window().workspaceSearchQuery()));
    m_lastTrimmed = QStringLiteral("\n"); // differs from any trimmed text: the stored query is searched again
    changeEvent(nullptr);
    queryChanged();
    m_field->setFocus();
}

QString WorkspaceSearch::trimmedQuery() const
{
    return QString::fromStdString(m_model.window().workspaceSearchQuery()).trimmed();
}

void WorkspaceSearch::queryChanged()
{
    const QString raw = QString::fromStdString(m_model.window().workspaceSearchQuery());
    if (m_field->text() != raw)
        m_field->setText(raw);
    m_clear->setVisible(!raw.isEmpty());
    const QString query = trimmedQuery();
    setFixedSize(S::kWidth, query.isEmpty() ? S::kPromptHeight : S::kResultsHeight);
    if (window() != this)
        window()->adjustSize();
    if (query == m_lastTrimmed) {
        showResults();
        return;
    }
    // A new query: whatever the previous one still has in flight is dropped.
    m_lastTrimmed = query;
    const std::uint64_t generation = ++m_generation;
    m_selected.reset();
    m_results.reset();
    m_error.reset();
    m_debounce->disconnect();
    m_debounce->stop();
    if (!query.isEmpty()) {
        if (query.size() > static_cast<qsizetype>(kMaxSearchUnits)) {
            m_error = QStringLiteral("Enter up to 120 characters.");
        } else {
            connect(m_debounce, &QTimer::timeout, this, [this, query, generation] { search(query, generation); });
            m_debounce->start();
        }
    }
    showResults();
}

void WorkspaceSearch::search(QString query, std::uint64_t generation)
{
    [](QPointer<WorkspaceSearch> self, WorkspaceModel *model, QString query,
       std::uint64_t generation) -> QCoro::Task<> {
        std::optional<WorkspaceSearchResults> results;
        std::optional<QString> error;
        try {
            results = co_await model->send(quillmere::ops::workspaceFind(query.toStdString()));
        } catch (...) {
            error = QString::fromStdString(quillmere::describeFailure(std::current_exception()));
        }
        // A late reply for an older query, or for a closed sheet, is dropped.
        if (!self || self->m_generation != generation)
            co_return;
        if (error) {
            self->m_error = error;
        } else {
            self->m_evaluatedQuery = query;
            self->m_results = std::move(results);
            const auto hits = visibleHits(self->m_results, self->m_scope);
            self->m_selected = hits.empty() ? std::nullopt : std::optional(quillmere::resultId(hits.front()));
        }
        self->showResults();
    }(QPointer<WorkspaceSearch>(this), &m_model, std::move(query), generation);
}

QString WorkspaceSearch::message() const
{
    return m_content->currentWidget() == m_message ? m_message->text() : QString();
}

void WorkspaceSearch::setScope(SearchScope scope)
{
    m_scope = scope;
    m_chips[static_cast<int>(scope)]->setChecked(true);
    const auto hits = visibleHits(m_results, m_scope);
    m_selected = hits.empty() ? std::nullopt : std::optional(quillmere::resultId(hits.front()));
    showResults();
}

void WorkspaceSearch::showResults()
{
    const QString query = trimmedQuery();
    // A role rather than a colour: the sheet is filled before it joins the
    // window, whose theme a colour taken now would miss.
    auto showMessage = [&](const QString &text, RoleLabel::Role role) {
        m_message->setText(shownText(text));
        m_message->setRole(role);
        m_content->setCurrentWidget(m_message);
    };
    const auto hits = visibleHits(m_results, m_scope);
    if (m_error)
        return showMessage(*m_error, RoleLabel::Role::danger);
    if (query.isEmpty())
        return showMessage(QStringLiteral("Search task names, IDs, notes, Plans and conversations."),
                           RoleLabel::Role::muted);
    if (m_evaluatedQuery != query || !m_results)
        return showMessage(QString(), RoleLabel::Role::muted);
    if (hits.empty())
        return showMessage(QStringLiteral("No results for “") + query + QStringLiteral("”"), RoleLabel::Role::muted);

    m_list = new QWidget(m_scroll);
    auto *column = new QVBoxLayout(m_list);
    column->setContentsMargins(0, 0, S::kListTrailing, 0);
    column->setSpacing(S::kListSpacing);
    const auto section = [&](const QString &title, const std::vector<WorkspaceSearchHit> &group) {
        if (group.empty())
            return;
        auto *heading = new RoleLabel(title + QLatin1Char(' ') + QString::number(group.size()), S::kCaptionStyle,
                                      RoleLabel::Role::muted, m_list, QFont::DemiBold);
        heading->setContentsMargins(0, S::kHeadingTop, 0, 0);
        column->addWidget(heading);
        for (const WorkspaceSearchHit &hit : group)
            column->addWidget(row(hit, m_list));
    };
    const auto taskHits = m_scope == SearchScope::conversation ? std::vector<WorkspaceSearchHit>() : m_results->tasks;
    const auto talkHits = m_scope == SearchScope::tasks ? std::vector<WorkspaceSearchHit>() : m_results->conversation;
    section(QStringLiteral("Tasks"), taskHits);
    section(QStringLiteral("Conversations"), talkHits);
    if (m_results->more) {
        auto *more = new RoleLabel(QStringLiteral("Refine your search to see more matches."), S::kCaptionStyle,
                                   RoleLabel::Role::muted, m_list);
        more->setContentsMargins(0, S::kMorePadding, 0, S::kMorePadding);
        column->addWidget(more);
    }
    column->addStretch(1);
    m_scroll->setWidget(m_list);
    m_content->setCurrentWidget(m_scroll);
    updateSelection();
}

QWidget *WorkspaceSearch::row(const WorkspaceSearchHit &hit, QWidget *parent)
{
    auto *card = new HitRow(hit, trimmedQuery(), parent);
    card->onClick = [this, hit] { m_model.openWorkspaceSearchHit(hit); };
    return card;
}

void WorkspaceSearch::updateSelection()
{
    if (!m_list)
        return;
    for (auto *row : m_list->findChildren<QWidget *>(QStringLiteral("workspaceSearchResult"))) {
        auto *hit = static_cast<HitRow *>(row);
        const bool selected = m_selected && hit->id() == *m_selected;
        hit->setSelected(selected);
        if (selected)
            m_scroll->ensureWidgetVisible(hit, 0, 0);
    }
}

bool WorkspaceSearch::moveSelection(int delta)
{
    const auto moved = movedSelection(visibleHits(m_results, m_scope), m_selected, delta);
    if (!moved)
        return false;
    m_selected = moved;
    updateSelection();
    return true;
}

void WorkspaceSearch::openSelected()
{
    if (m_evaluatedQuery != trimmedQuery() || !m_selected)
        return;
    for (const WorkspaceSearchHit &hit : visibleHits(m_results, m_scope)) {
        if (quillmere::resultId(hit) == *m_selected) {
            m_model.openWorkspaceSearchHit(hit);
            return;
        }
    }
}

void WorkspaceSearch::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Up && moveSelection(-1)) || (event->key() == Qt::Key_Down && moveSelection(1)))
        return;
    QWidget::keyPressEvent(event);
}

bool WorkspaceSearch::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            openSelected();
            return true;
        }
        if ((key->key() == Qt::Key_Up && moveSelection(-1)) || (key->key() == Qt::Key_Down && moveSelection(1)))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

void WorkspaceSearch::changeEvent(QEvent *event)
{
    if (!event || event->type() == QEvent::PaletteChange) {
        const Palette palette = paletteOf(this);
        if (auto *glass = findChild<QLabel *>(QStringLiteral("glass")))
            glass->setPixmap(icons::symbolPixmap(QStringLiteral("magnifyingglass"), S::kGlassSize, palette.muted(),
                                                 devicePixelRatioF()));
        // The field draws on the surface painted below it.
        QPalette colors = m_field->palette();
        colors.setColor(QPalette::Base, Qt::transparent);
        colors.setColor(QPalette::PlaceholderText, palette.muted());
        m_field->setPalette(colors);
    }
    if (event)
        QWidget::changeEvent(event);
}

void WorkspaceSearch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Palette palette = paletteOf(this);
    const QRectF frame = hairlineRect(QRectF(rect()));
    painter.fillRect(rect(), palette.canvas());
    painter.setPen(QPen(palette.line(), 1));
    painter.drawPath(glassShape(frame, S::kRadius));
}

} // namespace quillmere::window

#include "moc_WorkspaceSearch.cpp"
