#include "ui/skills/ProductivitySkillsView.h"

#include "model/WorkspaceModel.h"
#include "ui/sheets/SheetOverlay.h"
#include "ui/skills/InstallCommunitySkillSheet.h"
#include "ui/skills/SkillsWidgets.h"
#include "ui/theme/ButtonSymbol.h"
#include "ui/theme/FilterPill.h"
#include "ui/theme/Glass.h"
#include "ui/theme/Icons.h"
#include "ui/theme/RoleLabel.h"
#include "ui/theme/SearchSurface.h"
#include "ui/theme/TextStyle.h"
#include "ui/theme/ThemedScrollView.h"
#include "ui/theme/core/ShownText.h"

#include <QAccessible>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace quillmere::skills {

using namespace theme;

namespace {

constexpr int kColumnWidth = 860;
constexpr int kPagePadding = 32;

QPushButton *rowButton(const QString &title, qreal height, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    theme::setGlassAction(button, GlassAction{.prominent = false,
                                              .height = height,
                                              .cornerRadius = std::nullopt,
                                              .usesAccentOutline = false,
                                              .destructive = false});
    button->setAutoDefault(false);
    return button;
}

QHBoxLayout *headingLine(QWidget *parent, const QString &title, const QString &subtitle)
{
    auto *line = new QHBoxLayout;
    line->setContentsMargins(4, 0, 4, 0);
    line->setSpacing(10);
    auto *heading = new RoleLabel(title, TextStyle::headline, RoleLabel::Role::text, parent);
    heading->setAccessibleDescription(QStringLiteral("heading"));
    auto *count = new RoleLabel(subtitle, TextStyle::callout, RoleLabel::Role::muted, parent);
    line->addWidget(heading, 0, Qt::AlignBaseline);
    line->addWidget(count, 1, Qt::AlignBaseline);
    return line;
}

// A label with a symbol before its text, in one colour. The page builds its
// rows again when the theme changes, so the colour is taken once.
QWidget *symbolLabel(const QString &symbol, const QString &text, const QColor &colour, QFont::Weight weight,
                     QWidget *parent, bool wraps = false)
{
    auto *box = new QWidget(parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto *icon = new QLabel(box);
    icon->setPixmap(theme::icons::symbolPixmap(symbol, 12, colour, parent->devicePixelRatioF()));
    auto *label = new QLabel(text, box);
    label->setObjectName(QStringLiteral("text"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wraps);
    label->setFont(textFont(TextStyle::callout, weight));
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, colour);
    label->setPalette(colours);
    // A wrapping text keeps its symbol by its first line.
    row->addWidget(icon, 0, wraps ? Qt::AlignTop : Qt::AlignVCenter);
    row->addWidget(label, 1);
    box->setAccessibleName(text);
    return box;
}

} // namespace

ProductivitySkillsView::ProductivitySkillsView(WorkspaceModel &model, sheets::SheetOverlay *overlay, QWidget *parent)
    : QWidget(parent), m_model(model), m_overlay(overlay), m_state(new SkillsPageState(model, this))
{
    setObjectName(QStringLiteral("skillsPage"));
    build();
    applySearchLook();
    connect(m_state, &SkillsPageState::changed, this, [this] {
        updateControls();
        rebuildContent();
        followInstalling();
    });
    updateControls();
    rebuildContent();
}

ProductivitySkillsView::~ProductivitySkillsView()
{
    // The sheet lives on the window's layer; it goes with the page.
    if (m_sheet && m_overlay)
        m_overlay->dismiss(m_sheet);
}

QList<QAction *> ProductivitySkillsView::toolbarActions() const
{
    return QList<QAction *>{m_agentLabel};
}

void ProductivitySkillsView::build()
{
    // The picker on the toolbar: its title, so that its three buttons read
    // as one choice, also to a screen reader, then the buttons as the
    // theme's chips (the toolkit's tool buttons would stand out beside them).
    auto *picker = new QWidget;
    auto *pickerRow = new QHBoxLayout(picker);
    pickerRow->setContentsMargins(0, 0, 0, 0);
    pickerRow->setSpacing(4);
    auto *agentTitle = new QLabel(QStringLiteral("Agent"), picker);
    agentTitle->setObjectName(QStringLiteral("agentPickerTitle"));
    agentTitle->setAccessibleName(QStringLiteral("Agent"));
    agentTitle->setContentsMargins(6, 0, 4, 0);
    pickerRow->addWidget(agentTitle);
    m_agentLabel = new QWidgetAction(this);
    m_agentLabel->setObjectName(QStringLiteral("agentPicker"));
    m_agentLabel->setText(QStringLiteral("Agent"));
    m_agentLabel->setDefaultWidget(picker);
    m_agents = new QActionGroup(this);
    m_agents->setExclusive(true);
    const struct
    {
        std::string_view id;
        const char *title;
    } agents[] = {{kAgents[0], "Claude Code"}, {kAgents[1], "Codex"}, {kAgents[2], "Gemini"}};
    for (const auto &agent : agents) {
        auto *action = new QAction(QString::fromUtf8(agent.title), m_agents);
        action->setCheckable(true);
        action->setChecked(agent.id == m_state->agent());
        action->setToolTip(QStringLiteral("Choose which agent’s skills to show and install"));
        action->setObjectName(QStringLiteral("agent:") + QString::fromUtf8(agent.id.data(), int(agent.id.size())));
        action->setData(QString::fromUtf8(agent.id.data(), int(agent.id.size())));
        connect(action, &QAction::triggered, this,
                [this, action] { m_state->setAgent(action->data().toString().toStdString()); });
        auto *chip = new QPushButton(action->text(), picker);
        chip->setObjectName(QStringLiteral("agentSwitch:") + action->data().toString());
        chip->setCheckable(true);
        chip->setToolTip(action->toolTip());
        theme::setGlassAction(chip, theme::GlassAction{.prominent = false,
                                                       .height = 28,
                                                       .cornerRadius = std::nullopt,
                                                       .usesAccentOutline = false,
                                                       .destructive = false});
        // The chip shows its action's state; a press goes through the action.
        const auto follow = [chip, action] {
            chip->setChecked(action->isChecked());
            chip->setEnabled(action->isEnabled());
        };
        connect(action, &QAction::changed, chip, follow);
        connect(chip, &QPushButton::clicked, action, [chip, action] {
            action->trigger();
            chip->setChecked(action->isChecked());
        });
        follow();
        pickerRow->addWidget(chip);
    }

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Horizontal only as a last resort, when a window narrower than the filter bar would clip it.
    auto *scroll = new theme::ThemedScrollView(Qt::Vertical | Qt::Horizontal, this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto *page = new QWidget;
    auto *pageRow = new QHBoxLayout(page);
    pageRow->setContentsMargins(0, 0, 0, 0);
    auto *column = new QWidget(page);
    column->setMaximumWidth(kColumnWidth);
    pageRow->addWidget(column, 1, Qt::AlignTop);
    pageRow->addStretch(0);
    scroll->setWidget(page);
    page->setAutoFillBackground(false);

    auto *stack = new QVBoxLayout(column);
    stack->setContentsMargins(kPagePadding, kPagePadding, kPagePadding, kPagePadding);
    stack->setSpacing(22);

    auto *header = new QVBoxLayout;
    header->setSpacing(7);
    auto *heading = new RoleLabel(QStringLiteral("Skills"), TextStyle::catalogTitle, RoleLabel::Role::text, column,
                                  QFont::DemiBold);
    heading->setAccessibleDescription(QStringLiteral("heading"));
    header->addWidget(heading);
    header->addWidget(new RoleLabel(QStringLiteral("Popular skills from their makers. Your agent installs each one "
                                                   "from the maker’s own repository, so you always get their latest "
                                                   "version."),
                                    TextStyle::body, RoleLabel::Role::muted, column));
    stack->addLayout(header);

    // One row; the pills go below the search field when the page is
    // narrower than that row (the narrowest window with its sidebar open).
    m_bar = new QBoxLayout(QBoxLayout::LeftToRight);
    m_bar->setSpacing(8);
    auto *bar = new QHBoxLayout;
    bar->setSpacing(8);
    auto *searchRow = new QWidget(column);
    auto *searchLayout = new QHBoxLayout(searchRow);
    searchLayout->setContentsMargins(13, 0, 13, 0);
    searchLayout->setSpacing(7);
    m_glass = new QLabel(searchRow);
    m_search = new QLineEdit(searchRow);
    m_search->setObjectName(QStringLiteral("skillsSearch"));
    m_search->setPlaceholderText(QStringLiteral("Find a skill"));
    m_search->setAccessibleName(QStringLiteral("Find a skill"));
    m_search->setFrame(false);
    m_search->setFont(textFont(TextStyle::body));
    searchLayout->addWidget(m_glass);
    searchLayout->addWidget(m_search, 1);
    searchRow->setFixedSize(210, 30);
    m_bar->addWidget(theme::glassSearchSurface(searchRow), 0, Qt::AlignLeft);
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) { m_state->setQuery(text); });

    auto *pills = new QButtonGroup(this);
    pills->setExclusive(true);
    for (const SkillFilter filter : kAllFilters) {
        const std::string_view name = title(filter);
        auto *pill = new FilterPill(QString::fromUtf8(name.data(), int(name.size())), column);
        pill->setChecked(filter == m_state->filter());
        pills->addButton(pill);
        bar->addWidget(pill);
        m_pills[filter] = pill;
        connect(pill, &FilterPill::clicked, this, [this, filter] { m_state->setFilter(filter); });
    }
    bar->addStretch(1);
    m_bar->addLayout(bar, 1);
    stack->addLayout(m_bar);
    m_wideBar = 2 * kPagePadding + 210 + m_bar->spacing() + bar->minimumSize().width();

    m_error = new RoleLabel(QString(), TextStyle::body, RoleLabel::Role::danger, column);
    m_error->setObjectName(QStringLiteral("skillsError"));
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_error->hide();
    stack->addWidget(m_error);

    m_content = new QWidget(column);
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(22);
    stack->addWidget(m_content);
    stack->addStretch(1);
}

void ProductivitySkillsView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The vertical scroll bar's width is kept in hand, so the choice holds
    // whether it shows or not.
    const int room = width() - style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    m_bar->setDirection(room < m_wideBar ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
}

void ProductivitySkillsView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The rows and the search row took their colours when they were built.
    if (event->type() == QEvent::PaletteChange && m_content) {
        applySearchLook();
        rebuildContent();
    }
}

void ProductivitySkillsView::applySearchLook()
{
    const theme::Palette palette = theme::paletteOf(this);
    m_glass->setPixmap(
        theme::icons::symbolPixmap(QStringLiteral("magnifyingglass"), 13, palette.muted(), devicePixelRatioF()));
    // The field draws on the search backdrop, not on a fill of its own.
    QPalette colours = m_search->palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    colours.setColor(QPalette::PlaceholderText, palette.muted());
    m_search->setPalette(colours);
}

void ProductivitySkillsView::updateControls()
{
    for (QAction *action : m_agents->actions())
        action->setChecked(action->data().toString().toStdString() == m_state->agent());
    m_agents->setEnabled(!m_state->busy());
    m_agentLabel->setEnabled(!m_state->busy());
    for (auto &[filter, pill] : m_pills)
        pill->setChecked(filter == m_state->filter());
    const auto &error = m_state->error();
    m_error->setText(error ? shownText(*error) : QString());
    m_error->setVisible(error.has_value());
}

void ProductivitySkillsView::rebuildContent()
{
    // The focused control comes back in the new content under its name.
    QString focusName;
    if (QWidget *focus = QApplication::focusWidget(); focus && m_content->isAncestorOf(focus))
        focusName = focus->objectName();
    while (QLayoutItem *item = m_contentLayout->takeAt(0)) {
        if (QWidget *old = item->widget()) {
            old->hide();
            // Later: a button of the old content may be the one whose click got here.
            old->deleteLater();
        }
        delete item;
    }
    const auto &community = m_state->community();
    if (community) {
        for (const auto &category : community->categories)
            if (QWidget *section = communitySection(category))
                m_contentLayout->addWidget(section);
        if (categoryHasNoSkills(m_state->filter(), *community)) {
            auto *none = new RoleLabel(QStringLiteral("No skills in this category yet."), TextStyle::body,
                                       RoleLabel::Role::muted, m_content);
            none->setObjectName(QStringLiteral("skillsCategoryEmpty"));
            m_contentLayout->addWidget(none);
        }
    } else if (!m_state->error()) {
        auto *loading = new QWidget(m_content);
        loading->setObjectName(QStringLiteral("skillsLoading"));
        auto *row = new QHBoxLayout(loading);
        row->setContentsMargins(0, 0, 0, 0);
        auto *bar = new QProgressBar(loading);
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedWidth(120);
        row->addWidget(bar);
        row->addWidget(
            new RoleLabel(QStringLiteral("Loading skills…"), TextStyle::body, RoleLabel::Role::muted, loading), 1);
        m_contentLayout->addWidget(loading);
    }
    if (makerSectionShown(m_state->filter()))
        if (QWidget *maker = makerSection())
            m_contentLayout->addWidget(maker);
    if (!focusName.isEmpty())
        if (auto *again = m_content->findChild<QWidget *>(focusName); again && again->isEnabled())
            again->setFocus(Qt::OtherFocusReason);
}

QWidget *ProductivitySkillsView::communitySection(const CommunityCatalog::Category &category)
{
    std::vector<const CommunitySkill *> skills;
    for (const auto &skill : m_state->community()->skills)
        if (skill.category == category.id)
            skills.push_back(&skill);
    const auto rows = visible(skills, m_state->filter(), m_state->query(), m_state->found());
    if (!categoryShown(m_state->filter(), category.title, !rows.empty()))
        return nullptr;
    auto *section = new QWidget(m_content);
    section->setObjectName(QStringLiteral("category:") + QString::fromStdString(category.id));
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addLayout(
        headingLine(section, shownText(category.title), countText(skills, m_state->found())));
    for (const CommunitySkill *skill : rows)
        column->addWidget(communityRow(*skill));
    return section;
}

QWidget *ProductivitySkillsView::communityRow(const CommunitySkill &skill)
{
    const theme::Palette palette = theme::paletteOf(this);
    const QString id = QString::fromStdString(skill.id);
    const auto *entry = m_state->entry(skill);
    const auto tasks = m_state->installTasks();
    const auto found = tasks.find(skill.id);
    const WorkItem *task = found == tasks.end() ? nullptr : found->second;
    const CommunityRowState state = communityRowState(skill, entry, task, m_state->started());

    auto *frame = new SkillRowFrame;
    frame->setObjectName(QStringLiteral("community:") + id);
    if (state == CommunityRowState::running) {
        QColor border = palette.actionAccent();
        border.setAlphaF(0.45f);
        frame->setBorder(border);
    } else if (state == CommunityRowState::failed) {
        QColor border = palette.danger();
        border.setAlphaF(0.45f);
        frame->setBorder(border);
    }
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(18);

    auto *left = new QVBoxLayout;
    left->setSpacing(3);
    auto *first = new QHBoxLayout;
    first->setSpacing(8);
    // A skill's title stays on one line: wrapping, the label would take the
    // narrow width the layout offers a wrapping text and leave the rest of
    // the row to "by …".
    auto *heading =
        new RoleLabel(shownText(skill.title), TextStyle::message, RoleLabel::Role::text, frame, QFont::DemiBold);
    heading->setObjectName(QStringLiteral("communityTitle:") + id);
    heading->setWordWrap(false);
    first->addWidget(heading, 0, Qt::AlignBaseline);
    first->addWidget(new RoleLabel(QStringLiteral("by ") + shownText(skill.maker), TextStyle::callout,
                                   RoleLabel::Role::muted, frame),
                     1, Qt::AlignBaseline);
    left->addLayout(first);
    QWidget *second = nullptr;
    switch (state) {
    case CommunityRowState::running:
        second = new RoleLabel(m_state->agentName() + QStringLiteral(" is running the maker’s installer…"),
                               TextStyle::callout, RoleLabel::Role::muted, frame);
        break;
    case CommunityRowState::failed:
        second = symbolLabel(QStringLiteral("exclamationmark.triangle"),
                             QStringLiteral("Didn’t finish. Open the task to see what happened."), palette.danger(),
                             QFont::Normal, frame, true);
        break;
    default:
        if (state == CommunityRowState::installed && entry->location)
            second = new RoleLabel(shownText(skill.description) + QStringLiteral(" Found in ")
                                       + shownText(*entry->location) + QLatin1Char('.'),
                                   TextStyle::callout, RoleLabel::Role::muted, frame);
        else
            second = new RoleLabel(shownText(skill.description), TextStyle::callout, RoleLabel::Role::muted, frame);
        break;
    }
    second->setObjectName(QStringLiteral("detail"));
    left->addWidget(second);
    row->addLayout(left, 1);

    auto *link = new RepositoryLink(shownText(skill.repository), QString(), sourceLink(skill.source), frame);
    link->setObjectName(QStringLiteral("link:") + id);
    link->setFont(codeFont(TextStyle::caption));
    link->setForegroundRole(QPalette::PlaceholderText);
    link->setFixedWidth(220);
    link->setToolTip(theme::shownToolTip(QStringLiteral("Open ") + QString::fromStdString(skill.repository) +
                                         QStringLiteral(" on GitHub")));
    connect(link, &RepositoryLink::activated, this, [this](const QUrl &url) { openSourceLink(this, url); });
    row->addWidget(link);

    auto *controls = new QWidget(frame);
    controls->setMinimumWidth(96);
    auto *buttons = new QHBoxLayout(controls);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    buttons->addStretch(1);
    const QString title = QString::fromStdString(skill.title);
    const CommunitySkill copy = skill;
    if (state == CommunityRowState::running) {
        auto *watch = rowButton(QStringLiteral("Watch in task"), 28, controls);
        watch->setObjectName(QStringLiteral("watch:") + id);
        const WorkItem held = *task;
        connect(watch, &QPushButton::clicked, this, [this, held] { openTask(held); });
        auto *spinner = new QProgressBar(controls);
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(36, 4);
        spinner->setAccessibleName(QStringLiteral("Installing"));
        buttons->addWidget(watch);
        buttons->addWidget(spinner);
    } else if (state == CommunityRowState::failed) {
        auto *open = rowButton(QStringLiteral("Open task"), 28, controls);
        open->setObjectName(QStringLiteral("open:") + id);
        const WorkItem held = *task;
        connect(open, &QPushButton::clicked, this, [this, held] { openTask(held); });
        auto *again = rowButton(QStringLiteral("Try again"), 28, controls);
        again->setObjectName(QStringLiteral("again:") + id);
        connect(again, &QPushButton::clicked, this, [this, copy] { m_state->setInstalling(copy); });
        buttons->addWidget(open);
        buttons->addWidget(again);
    } else if (state == CommunityRowState::available) {
        auto *install = rowButton(QStringLiteral("Install"), 28, controls);
        install->setObjectName(QStringLiteral("install:") + id);
        install->setAccessibleName(QStringLiteral("Install ") + shownText(title));
        const auto &workspace = m_model.store().workspace();
        const bool ready = workspace && workspace->agentConnectionReady == true;
        install->setEnabled(m_state->found().has_value() && ready);
        install->setToolTip(ready ? theme::shownToolTip(QStringLiteral("Have ") + m_state->agentName() +
                                                        QStringLiteral(" install it from ") +
                                                        QString::fromStdString(skill.repository))
                                  : QStringLiteral("Connect an agent in Settings to install skills"));
        connect(install, &QPushButton::clicked, this, [this, copy] { m_state->setInstalling(copy); });
        buttons->addWidget(install);
    } else {
        const QString label = entry->via == "plugin" ? QStringLiteral("Via plugin") : QStringLiteral("Installed");
        QWidget *installed = symbolLabel(QStringLiteral("checkmark"), label, palette.done(), QFont::DemiBold, controls);
        installed->setObjectName(QStringLiteral("installed:") + id);
        installed->setToolTip(entry->location ? theme::shownToolTip(QStringLiteral("Found in ") +
                                                                    QString::fromStdString(*entry->location))
                                              : QStringLiteral("Installed"));
        buttons->addWidget(installed);
    }
    row->addWidget(controls);
    return frame;
}

QWidget *ProductivitySkillsView::makerSection()
{
    const auto &catalog = m_state->catalog();
    if (!catalog)
        return nullptr;
    const std::set<std::string> present = presentIds(m_state->status());
    std::vector<const SkillCatalog::Skill *> rows;
    for (const auto &skill : catalog->skills) {
        if (m_state->filter() == SkillFilter::installed && !present.count(skill.id))
            continue;
        const QString &query = m_state->query();
        if (!query.isEmpty() && !containsFolded(skill.title, query) && !containsFolded(skill.description, query))
            continue;
        rows.push_back(&skill);
    }
    if (rows.empty())
        return nullptr;

    auto *section = new QWidget(m_content);
    section->setObjectName(QStringLiteral("makerSection"));
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    QHBoxLayout *header = headingLine(section, QStringLiteral("Zembrosia"), makerSubtitle(m_state->status()));
    header->itemAt(1)->widget()->setObjectName(QStringLiteral("makerSubtitle"));
    auto *batch = rowButton(batchLabel(catalog, m_state->status(), m_state->busy()), 28, section);
    batch->setObjectName(QStringLiteral("makerBatch"));
    theme::setButtonSymbol(batch, QStringLiteral("arrow.down.to.line"));
    batch->setEnabled(batchEnabled(catalog, m_state->status(), m_state->busy()));
    connect(batch, &QPushButton::clicked, this, [this] { m_state->install("all"); });
    header->addWidget(batch, 0, Qt::AlignVCenter);
    column->addLayout(header);

    if (!m_state->outcomes().empty()) {
        auto *receipt = new QWidget(section);
        receipt->setObjectName(QStringLiteral("makerReceipt"));
        auto *lines = new QVBoxLayout(receipt);
        lines->setContentsMargins(4, 0, 4, 0);
        lines->setSpacing(5);
        for (const auto &outcome : m_state->outcomes()) {
            const ReceiptLine line = receiptLine(outcome, catalog);
            lines->addWidget(new RoleLabel(shownText(line.text), theme::TextStyle::callout,
                                           line.danger ? RoleLabel::Role::danger : RoleLabel::Role::text, receipt));
        }
        column->addWidget(receipt);
    }
    for (const auto *skill : rows)
        column->addWidget(makerRow(*skill, present));

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(4, 4, 4, 0);
    footer->setSpacing(10);
    auto *mcp = new RoleLabel(QStringLiteral("Agents can also read these through Quillmere MCP."), TextStyle::callout,
                              RoleLabel::Role::muted, section);
    mcp->setWordWrap(false);
    footer->addWidget(mcp);
    auto *copy = rowButton(m_state->copied() ? QStringLiteral("Copied") : QStringLiteral("Copy MCP prompt"), 26,
                           section);
    copy->setObjectName(QStringLiteral("copyMcpPrompt"));
    theme::setButtonSymbol(copy, m_state->copied() ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"));
    connect(copy, &QPushButton::clicked, this, &ProductivitySkillsView::copyMcpPrompt);
    footer->addWidget(copy);
    footer->addStretch(1);
    column->addLayout(footer);
    return section;
}

QWidget *ProductivitySkillsView::makerRow(const SkillCatalog::Skill &skill, const std::set<std::string> &present)
{
    const QString id = QString::fromStdString(skill.id);
    auto *frame = new SkillRowFrame;
    frame->setObjectName(QStringLiteral("maker:") + id);
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(18);
    auto *left = new QVBoxLayout;
    left->setSpacing(3);
    left->addWidget(
        new RoleLabel(shownText(skill.title), TextStyle::message, RoleLabel::Role::text, frame, QFont::DemiBold));
    left->addWidget(new RoleLabel(shownText(skill.description), TextStyle::callout, RoleLabel::Role::muted, frame));
    row->addLayout(left, 1);
    const MakerRowState state = makerRowState(skill.id, m_state->status(), m_state->busy());
    if (present.count(skill.id)) {
        QWidget *installed = symbolLabel(QStringLiteral("checkmark"), QStringLiteral("Installed"),
                                         theme::paletteOf(this).done(), QFont::DemiBold, frame);
        installed->setObjectName(QStringLiteral("makerInstalled:") + id);
        installed->setAccessibleDescription(QStringLiteral("Existing installation preserved"));
        row->addWidget(installed);
    } else {
        auto *add = rowButton(state.button, 28, frame);
        add->setObjectName(QStringLiteral("add:") + id);
        add->setAccessibleName(QStringLiteral("Add ") + shownText(skill.title));
        add->setEnabled(state.enabled);
        const std::string skillId = skill.id;
        connect(add, &QPushButton::clicked, this, [this, skillId] { m_state->install(skillId); });
        row->addWidget(add);
    }
    return frame;
}

void ProductivitySkillsView::copyMcpPrompt()
{
    // The clipboard cannot report a refused write: the copy counts as made.
    QGuiApplication::clipboard()->setText(QString::fromUtf8(kMcpPrompt.data(), int(kMcpPrompt.size())));
    m_state->setCopied();
}

void ProductivitySkillsView::openTask(const WorkItem &task)
{
    WorkspaceModel &model = m_model;
    const WorkItem held = task;
    model.navigate(WorkspacePage::board(held.boardId));
    model.select(held);
}

void ProductivitySkillsView::followInstalling()
{
    const auto &installing = m_state->installing();
    if (installing && m_sheet && m_sheet->skill().id == installing->id)
        return;
    if (m_sheet && m_overlay) {
        InstallCommunitySkillSheet *old = m_sheet;
        m_sheet = nullptr;
        m_shownSheet = nullptr;
        m_overlay->dismiss(old);
    }
    if (!installing || !m_overlay)
        return;
    QPointer<SkillsPageState> state(m_state);
    auto *sheet = new InstallCommunitySkillSheet(m_model, *installing, m_state->agent(),
                                                 [state, id = installing->id](const WorkItem &) {
                                                     if (state)
                                                         state->installStarted(id);
                                                 });
    m_sheet = sheet;
    m_shownSheet = sheet;
    // Compared as a plain object: the sheet is half destroyed by then.
    connect(sheet, &QObject::destroyed, this, [this](QObject *gone) {
        // Dismissed by the user (Cancel, Escape): the page presents no skill now.
        if (gone == m_shownSheet) {
            m_shownSheet = nullptr;
            m_sheet = nullptr;
            m_state->setInstalling(std::nullopt);
        }
    });
    m_overlay->push(sheet);
}

} // namespace quillmere::skills

#include "moc_ProductivitySkillsView.cpp"
