#include "ui/conversation/ThreadHeader.h"

#include "ui/theme/ElidedLabel.h"
#include "ui/theme/Glass.h"
#include "ui/theme/IconButton.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Palette.h"
#include "ui/theme/TaskKeyLabel.h"
#include "ui/theme/TextStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace icons = quillmere::theme::icons;

namespace quillmere::conversation {

using namespace theme;

namespace {

struct HeaderMetrics
{
    static constexpr int kHeight = 52;
    static constexpr int kInset = 18;
    static constexpr int kSpacing = 12;
    static constexpr int kTitleSpacing = 7;
    static constexpr int kTabSpacing = 3;
    static constexpr qreal kButtonHeight = 28;
    static constexpr qreal kRunButtonHeight = 22;
    static constexpr qreal kSymbolSize = 12;
    // The least of the title the header keeps before it gives up a control.
    static constexpr int kMinTitle = 72;
    // The most of the title the tabs' words, the link and the search make
    // room for: a title longer still is shortened, not the header emptied.
    static constexpr int kWantedTitle = 400;
};
using M = HeaderMetrics;

const QString kBackSymbol = QStringLiteral("chevron.left");
const QString kThreadSymbol = QStringLiteral("bubble.left.and.bubble.right");
const QString kActivitySymbol = QStringLiteral("clock.arrow.circlepath");

QPushButton *glassButton(const QString &text, const char *id, qreal height, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(id));
    b->setAccessibleName(text);
    b->setFont(textFont(TextStyle::callout, QFont::DemiBold));
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setGlassAction(b, GlassAction{.prominent = false,
                                  .height = height,
                                  .cornerRadius = {},
                                  .usesAccentOutline = false,
                                  .destructive = false});
    return b;
}

IconButton *iconButton(const char *symbol, const QString &label, const char *id, QWidget *parent)
{
    auto *b = new IconButton(QString::fromLatin1(symbol), label, parent);
    b->setObjectName(QString::fromLatin1(id));
    return b;
}

// The width `like` would take showing `text` and a symbol (or none).
int widthOf(const QPushButton *like, const QString &text, bool symbol)
{
    QPushButton probe(text);
    probe.setFont(like->font());
    setGlassAction(&probe, glassActionOf(like));
    if (symbol) {
        QPixmap blank(like->iconSize());
        blank.fill(Qt::transparent);
        probe.setIcon(QIcon(blank));
    }
    return probe.sizeHint().width();
}

} // namespace

ThreadHeader::ThreadHeader(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("taskConversationHeader"));
    setFixedHeight(M::kHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(M::kInset, 0, M::kInset, 0);
    row->setSpacing(M::kSpacing);

    m_back = glassButton(QStringLiteral("Board"), "taskWorkspaceBoard", M::kButtonHeight, this);
    m_back->setToolTip(QStringLiteral("Back to the board  Esc"));
    connect(m_back, &QPushButton::clicked, this, &ThreadHeader::backRequested);
    row->addWidget(m_back);

    auto *titleBlock = new QVBoxLayout;
    titleBlock->setSpacing(3);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(M::kTitleSpacing);
    m_key = new TaskKeyLabel(TextStyle::callout, this);
    m_title = new ElidedLabel(RoleLabel::Role::text, TextStyle::body, Qt::ElideRight, this);
    m_title->setObjectName(QStringLiteral("taskConversationTitle"));
    // A task's title is the user's and may be of any length: once the
    // header's other words have made room, the rest of it ends in "…".
    m_title->setProperty("elidesText", true);
    m_title->setFont(textFont(TextStyle::headline));
    // As wide as the title, so the run's status follows it; narrower elides.
    m_title->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    m_runButton = glassButton(QString(), "taskReviewAgentRequest", M::kRunButtonHeight, this);
    m_runButton->setAccessibleName(QStringLiteral("Review agent request"));
    connect(m_runButton, &QPushButton::clicked, this, &ThreadHeader::runStatusPressed);
    m_runSlot = new QWidget(this);
    m_runSlot->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto *slot = new QHBoxLayout(m_runSlot);
    slot->setContentsMargins(0, 0, 0, 0);
    titleRow->addWidget(m_key);
    titleRow->addWidget(m_title);
    titleRow->addWidget(m_runButton);
    titleRow->addWidget(m_runSlot);
    titleRow->addStretch(1);
    m_status = new ElidedLabel(RoleLabel::Role::muted, TextStyle::caption, Qt::ElideRight, this);
    titleBlock->addLayout(titleRow);
    titleBlock->addWidget(m_status);
    row->addLayout(titleBlock, 1);

    m_tabs = new QWidget(this);
    auto *tabs = new QHBoxLayout(m_tabs);
    tabs->setContentsMargins(0, 0, 0, 0);
    tabs->setSpacing(M::kTabSpacing);
    m_threadTab = tab(QStringLiteral("Thread"), "taskThreadTab");
    m_activityTab = tab(QStringLiteral("Activity"), "taskActivityTab");
    tabs->addWidget(m_threadTab);
    tabs->addWidget(m_activityTab);
    connect(m_threadTab, &QPushButton::clicked, this, [this] { emit tabChosen(false); });
    connect(m_activityTab, &QPushButton::clicked, this, [this] { emit tabChosen(true); });
    row->addWidget(m_tabs);

    m_search = iconButton("magnifyingglass", QStringLiteral("Search this task"), "taskSearch", this);
    m_link = iconButton("link", QStringLiteral("Copy task link"), "copyTaskLink", this);
    m_pane = iconButton("sidebar.right", QStringLiteral("Show work pane"), "toggleWorkPane", this);
    m_more = iconButton("ellipsis", QStringLiteral("More actions"), "taskHeaderMore", this);
    connect(m_search, &QAbstractButton::clicked, this, &ThreadHeader::searchRequested);
    connect(m_link, &QAbstractButton::clicked, this, &ThreadHeader::copyLinkRequested);
    connect(m_pane, &QAbstractButton::clicked, this, &ThreadHeader::paneToggleRequested);
    for (QWidget *button : {m_search, m_link, m_pane, m_more})
        row->addWidget(button);

    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("taskHeaderMenu"));
    m_threadAction = m_menu->addAction(QStringLiteral("Thread"), this, [this] { emit tabChosen(false); });
    m_activityAction = m_menu->addAction(QStringLiteral("Activity"), this, [this] { emit tabChosen(true); });
    for (QAction *action : {m_threadAction, m_activityAction})
        action->setCheckable(true);
    m_searchAction = m_menu->addAction(QStringLiteral("Search this task"), this, &ThreadHeader::searchRequested);
    m_linkAction = m_menu->addAction(QStringLiteral("Copy task link"), this, &ThreadHeader::copyLinkRequested);
    m_paneAction = m_menu->addAction(QStringLiteral("Show work pane"), this, &ThreadHeader::paneToggleRequested);
    connect(m_more, &QAbstractButton::clicked, this,
            [this] { m_menu->popup(m_more->mapToGlobal(QPoint(0, m_more->height()))); });

    applySymbols();
    measure();
    setShowingActivity(false);
    setLink(false, false);
    apply();
}

QPushButton *ThreadHeader::tab(const QString &title, const char *id)
{
    QPushButton *b = glassButton(title, id, M::kButtonHeight, m_tabs);
    b->setCheckable(true);
    return b;
}

void ThreadHeader::setTask(const std::optional<std::string> &key, const QString &title, const QString &status)
{
    m_key->setTaskKey(key);
    m_title->setFullText(title);
    m_status->setFullText(status);
}

void ThreadHeader::setShowingActivity(bool activity)
{
    m_threadTab->setChecked(!activity);
    m_activityTab->setChecked(activity);
    m_threadAction->setChecked(!activity);
    m_activityAction->setChecked(activity);
}

void ThreadHeader::setLink(bool available, bool copied)
{
    const QString label = copied ? QStringLiteral("Task link copied") : QStringLiteral("Copy task link");
    m_link->setSymbol(copied ? QStringLiteral("checkmark") : QStringLiteral("link"));
    m_link->setLabel(label);
    m_linkAction->setText(label);
    if (available == m_hasLink)
        return;
    m_hasLink = available;
    refit();
}

void ThreadHeader::setShowsInspector(bool shows)
{
    const QString label = shows ? QStringLiteral("Hide work pane") : QStringLiteral("Show work pane");
    m_pane->setLabel(label);
    m_paneAction->setText(label);
}

QAbstractButton *ThreadHeader::searchButton() const
{
    return m_search;
}

QWidget *ThreadHeader::searchAnchor() const
{
    return m_fit.searchShown ? static_cast<QWidget *>(m_search) : static_cast<QWidget *>(m_more);
}

QMenu *ThreadHeader::overflow() const
{
    return m_fit.overflows(m_hasLink) ? m_menu : nullptr;
}

// A child's size changed (a new run status, a key): the fit may be another.
bool ThreadHeader::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::LayoutRequest)
        refit();
    return handled;
}

void ThreadHeader::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    refit();
}

void ThreadHeader::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applySymbols();
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) {
        measure();
        refit();
    }
}

// The symbols of the back button and the tabs, in the palette's text colour.
void ThreadHeader::applySymbols()
{
    const QColor color = paletteOf(this).text();
    const auto symbol = [&](const QString &name) {
        return QIcon(icons::symbolPixmap(name, M::kSymbolSize, color, devicePixelRatioF()));
    };
    m_back->setIcon(symbol(kBackSymbol));
    m_threadTab->setIcon(m_fit.tabsTitled ? QIcon() : symbol(kThreadSymbol));
    m_activityTab->setIcon(m_fit.tabsTitled ? QIcon() : symbol(kActivitySymbol));
}

void ThreadHeader::measure()
{
    m_measured = {
        .backTitled = widthOf(m_back, QStringLiteral("Board"), true),
        .backIcon = widthOf(m_back, QString(), true),
        .tabsTitled = widthOf(m_threadTab, QStringLiteral("Thread"), false) + M::kTabSpacing
                      + widthOf(m_activityTab, QStringLiteral("Activity"), false),
        .tabsIcons = widthOf(m_threadTab, QString(), true) + M::kTabSpacing + widthOf(m_activityTab, QString(), true),
    };
}

ThreadHeaderWidths ThreadHeader::widths(int available) const
{
    const auto shownWidth = [](const QWidget *w) {
        return w->isVisibleTo(w->parentWidget()) ? w->sizeHint().width() : 0;
    };
    int titleBlock = M::kMinTitle;
    for (const QWidget *part : {static_cast<const QWidget *>(m_key), static_cast<const QWidget *>(m_runButton),
                                static_cast<const QWidget *>(m_runSlot)})
        if (const int w = shownWidth(part))
            titleBlock += w + M::kTitleSpacing;
    const int wholeTitle = std::clamp(m_title->sizeHint().width(), M::kMinTitle, M::kWantedTitle);
    return {.available = available,
            .spacing = M::kSpacing,
            .backTitled = m_measured.backTitled,
            .backIcon = m_measured.backIcon,
            .titleBlock = titleBlock,
            .titleWanted = titleBlock - M::kMinTitle + wholeTitle,
            .tabsTitled = m_measured.tabsTitled,
            .tabsIcons = m_measured.tabsIcons,
            .icon = m_search->sizeHint().width(),
            .hasLink = m_hasLink};
}

// The least the header takes is its most compact fit, whatever it shows
// now: measured by what shows, a header fitted wide would hold the thread
// at that width, and the work pane opened beside it past the window's edge,
// until a later pass had narrowed and refitted it.
QSize ThreadHeader::minimumSizeHint() const
{
    const ThreadHeaderWidths w = widths(0);
    return {headerWidth(w, fitThreadHeader(w), w.titleBlock) + 2 * M::kInset, M::kHeight};
}

void ThreadHeader::refit()
{
    if (m_fitting)
        return;
    const ThreadHeaderFit fit = fitThreadHeader(widths(width() - 2 * M::kInset));
    if (fit == m_fit && m_link->isVisibleTo(this) == (m_hasLink && fit.linkShown))
        return;
    m_fit = fit;
    apply();
}

void ThreadHeader::apply()
{
    m_fitting = true;
    const ThreadHeaderFit &f = m_fit;
    m_back->setText(f.backTitled ? QStringLiteral("Board") : QString());
    for (auto [tab, title] :
         {std::pair{m_threadTab, QStringLiteral("Thread")}, std::pair{m_activityTab, QStringLiteral("Activity")}}) {
        tab->setText(f.tabsTitled ? title : QString());
        tab->setToolTip(f.tabsTitled ? QString() : title);
    }
    applySymbols();
    m_tabs->setVisible(f.tabsShown);
    m_search->setVisible(f.searchShown);
    m_link->setVisible(m_hasLink && f.linkShown);
    m_pane->setVisible(f.paneShown);
    m_more->setVisible(f.overflows(m_hasLink));
    m_threadAction->setVisible(!f.tabsShown);
    m_activityAction->setVisible(!f.tabsShown);
    m_searchAction->setVisible(!f.searchShown);
    m_linkAction->setVisible(m_hasLink && !f.linkShown);
    m_paneAction->setVisible(!f.paneShown);
    m_fitting = false;
}

} // namespace quillmere::conversation

#include "moc_ThreadHeader.cpp"
