#include "ui/agenttools/TaskAgentActions.h"

#include "model/WorkspaceModel.h"
#include "service/ops/Operations.h"
#include "ui/theme/AgentBrandLabel.h"
#include "ui/theme/ButtonSymbol.h"
#include "ui/theme/Divider.h"
#include "ui/theme/Glass.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Palette.h"
#include "ui/theme/RoleLabel.h"
#include "ui/theme/TextStyle.h"
#include "ui/theme/ThemedScrollView.h"
#include "ui/theme/core/ShownText.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere::agenttools {

using namespace theme;

namespace {

constexpr int kActionsPadding = 15;

QString actionNotice(AgentActionsFlow::Content content, const AgentActionsFlow &flow)
{
    switch (content) {
    case AgentActionsFlow::Content::error:
        return flow.error().value_or(QString());
    case AgentActionsFlow::Content::reading:
        return QStringLiteral("Reading available actions…");
    case AgentActionsFlow::Content::noActions:
        return QStringLiteral("No actions reported.");
    case AgentActionsFlow::Content::noMatches:
        return QStringLiteral("No matching actions.");
    case AgentActionsFlow::Content::rows:
        break;
    }
    return {};
}

} // namespace

TaskAgentActions::TaskAgentActions(WorkspaceModel &model, std::string taskId, Agent agent,
                                   std::function<bool(const std::string &)> insert, std::function<void()> close,
                                   QWidget *parent)
    : QWidget(parent), m_dismiss(std::move(close)), m_query(new QLineEdit(this)),
      m_close(new QPushButton(QStringLiteral("Close"), this)), m_list(new QWidget(this)),
      m_rows(new QVBoxLayout(m_list)),
      m_notice(new RoleLabel(QString(), TextStyle::body, RoleLabel::Role::muted, m_list))
{
    setObjectName(QStringLiteral("taskAgentActions"));
    setAccessibleName(QStringLiteral("Skills and commands"));
    setFixedSize(kSize);
    const std::string wire(pairwell::json::textOf(agent));
    m_flow = new AgentActionsFlow(
        [&model, taskId, wire]() -> QCoro::Task<std::optional<agent_actions::Catalog>> {
            auto request = ops::agentActions(taskId, wire);
            co_return co_await model.send(std::move(request));
        },
        std::move(insert),
        [](const QString &text) {
            QClipboard *clipboard = QGuiApplication::clipboard();
            clipboard->clear();
            clipboard->setText(text);
        },
        this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(kActionsPadding, kActionsPadding, kActionsPadding, kActionsPadding);
    header->setSpacing(8);
    auto *brand = new AgentBrandLabel(agent, std::nullopt, 16, this);
    brand->setFont(textFont(TextStyle::title3, QFont::DemiBold));
    auto *heading = new QLabel(QStringLiteral("Skills and commands"), this);
    heading->setFont(textFont(TextStyle::title3, QFont::DemiBold));
    header->addWidget(brand);
    header->addWidget(heading);
    header->addStretch(1);
    m_close->setObjectName(QStringLiteral("closeAgentActions"));
    header->addWidget(m_close);
    column->addLayout(header);

    auto *search = new SurfaceFrame(8, this);
    auto *searchRow = new QHBoxLayout(search);
    searchRow->setContentsMargins(9, 9, 9, 9);
    searchRow->setSpacing(8);
    auto *glass = new QLabel(search);
    glass->setPixmap(theme::icons::symbolPixmap(QStringLiteral("magnifyingglass"), 13, theme::paletteOf(this).muted(),
                                         devicePixelRatioF()));
    glass->setAccessibleName(QString());
    searchRow->addWidget(glass);
    m_query->setObjectName(QStringLiteral("agentActionsQuery"));
    m_query->setPlaceholderText(QStringLiteral("Find a skill or command"));
    m_query->setAccessibleName(QStringLiteral("Find a skill or command"));
    m_query->setFrame(false);
    searchRow->addWidget(m_query, 1);
    auto *searchMargin = new QVBoxLayout;
    searchMargin->setContentsMargins(kActionsPadding, 0, kActionsPadding, 13);
    searchMargin->addWidget(search);
    column->addLayout(searchMargin);
    column->addWidget(new Divider(Qt::Horizontal, this));

    auto *scroll = new ThemedScrollView(Qt::Vertical, this);
    scroll->setTrackRole([](const theme::Palette &palette) { return palette.panelShade(); });
    scroll->setWidgetResizable(true);
    m_rows->setContentsMargins(kActionsPadding, kActionsPadding, kActionsPadding, kActionsPadding);
    m_rows->setSpacing(7);
    m_notice->setWordWrap(true);
    m_notice->setObjectName(QStringLiteral("agentActionsNotice"));
    m_rows->addWidget(m_notice);
    m_rows->addStretch(1);
    scroll->setWidget(m_list);
    m_list->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    connect(m_query, &QLineEdit::textChanged, m_flow, &AgentActionsFlow::setQuery);
    connect(m_close, &QPushButton::clicked, this, [this] {
        if (m_dismiss)
            m_dismiss();
    });
    connect(m_flow, &AgentActionsFlow::changed, this, &TaskAgentActions::redraw);
    redraw();
    m_flow->load();
    m_query->setFocus(Qt::OtherFocusReason);
}

QWidget *TaskAgentActions::row(const agent_actions::Action &action)
{
    auto *surface = new SurfaceFrame(9, m_list);
    surface->setObjectName(QStringLiteral("agentActionRow"));
    auto *line = new QHBoxLayout(surface);
    line->setContentsMargins(9, 9, 9, 9);
    line->setSpacing(8);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *title = new QLabel(shownText(QString::fromStdString(action.invocation)), surface);
    title->setTextFormat(Qt::PlainText);
    title->setFont(theme::codeFont(TextStyle::callout, QFont::DemiBold));
    title->setWordWrap(true);
    texts->addWidget(title);
    if (!action.description.empty()) {
        auto *description =
            new RoleLabel(shownText(QString::fromStdString(action.description)), TextStyle::caption,
                          RoleLabel::Role::muted, surface);
        description->setWordWrap(true);
        texts->addWidget(description);
    }
    texts->addStretch(1);
    line->addLayout(texts, 1);
    line->addSpacing(6);
    const bool skill = isSkill(action);
    const bool copied = m_flow->copied() == action.invocation;
    auto *button = new QPushButton(skill ? QStringLiteral("Insert") : copied ? QStringLiteral("Copied")
                                                                             : QStringLiteral("Copy"),
                                   surface);
    theme::setButtonSymbol(button, skill     ? QStringLiteral("text.badge.plus")
                                   : copied ? QStringLiteral("checkmark")
                                            : QStringLiteral("document.on.document"));
    button->setToolTip(skill ? QStringLiteral("Insert the skill reference into your draft")
                             : QStringLiteral("Copy the invocation for this agent’s command line"));
    button->setAccessibleName(button->text() + QStringLiteral(" ") + QString::fromStdString(action.invocation));
    button->setAccessibleDescription(button->toolTip());
    connect(button, &QPushButton::clicked, this, [this, action] {
        if (m_flow->activate(action) && m_dismiss)
            m_dismiss();
    });
    line->addWidget(button, 0, Qt::AlignTop);
    return surface;
}

void TaskAgentActions::redraw()
{
    // The button that had the focus goes with its row; the same row's
    // button takes it back.
    QString focused;
    if (auto *button = qobject_cast<QPushButton *>(focusWidget()); button && m_list->isAncestorOf(button))
        focused = button->accessibleName().section(QLatin1Char(' '), 1);
    while (m_rows->count() > 2) {
        // Later: the row's own button may be the one being pressed.
        QLayoutItem *item = m_rows->takeAt(1);
        item->widget()->hide();
        item->widget()->deleteLater();
        delete item;
    }
    const auto content = m_flow->content();
    m_notice->setRole(content == AgentActionsFlow::Content::error ? RoleLabel::Role::danger : RoleLabel::Role::muted);
    m_notice->setText(shownText(actionNotice(content, *m_flow)));
    m_notice->setVisible(content != AgentActionsFlow::Content::rows);
    if (content != AgentActionsFlow::Content::rows)
        return;
    int at = 1;
    for (const agent_actions::Action &action : m_flow->shown()) {
        QWidget *r = row(action);
        m_rows->insertWidget(at++, r);
        // Shown now, not on the next turn of the loop: Tab reaches it at once.
        r->show();
        if (!focused.isEmpty() && QString::fromStdString(action.invocation) == focused)
            if (auto *button = r->findChild<QPushButton *>())
                button->setFocus(Qt::OtherFocusReason);
    }
}

QList<QPushButton *> TaskAgentActions::rowButtons() const
{
    QList<QPushButton *> buttons;
    for (int i = 0; i < m_rows->count(); ++i)
        if (QWidget *w = m_rows->itemAt(i)->widget(); w && w != m_notice)
            buttons += w->findChild<QPushButton *>();
    return buttons;
}

QString TaskAgentActions::notice() const
{
    return m_notice->isVisibleTo(this) ? m_notice->text() : QString();
}

} // namespace quillmere::agenttools

#include "moc_TaskAgentActions.cpp"
