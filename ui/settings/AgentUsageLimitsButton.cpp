#include "ui/settings/AgentUsageLimitsButton.h"

#include "ui/settings/logic/AgentLimitsState.h"
#include "ui/theme/AgentBrandLabel.h"
#include "ui/theme/Divider.h"
#include "ui/theme/Glass.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Palette.h"
#include "ui/theme/RoleLabel.h"
#include "ui/theme/core/ShownText.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace icons = quillmere::theme::icons;

namespace quillmere::settings {

using namespace theme;

namespace {

constexpr int kPopupWidth = 338;

QWidget *windowRows(const AgentUsageWindow &window, QWidget *parent)
{
    auto *block = new QWidget(parent);
    auto *stack = new QVBoxLayout(block);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(3);
    auto *row = new QHBoxLayout;
    row->addWidget(new RoleLabel(shownText(window.label), TextStyle::callout, RoleLabel::Role::text, block), 1);
    auto *remaining = new RoleLabel(quillmere::settings::remainingText(window.remaining), TextStyle::callout,
                                    RoleLabel::Role::text, block, QFont::Medium);
    remaining->setWordWrap(false);
    row->addWidget(remaining, 0, Qt::AlignRight);
    stack->addLayout(row);
    if (window.resetsAt)
        if (const auto reset = quillmere::settings::resetText(*window.resetsAt))
            stack->addWidget(new RoleLabel(*reset, TextStyle::caption, RoleLabel::Role::muted, block));
    return block;
}

} // namespace

AgentLimitsPopup::AgentLimitsPopup(AgentLimitsState &state, QWidget *parent)
    : QFrame(parent, Qt::Popup), m_state(state), m_refresh(new QPushButton(QStringLiteral("Refresh"), this)),
      m_stack(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("agentLimitsPopup"));
    setAttribute(Qt::WA_WindowPropagation);
    setFixedWidth(kPopupWidth);
    m_stack->setContentsMargins(16, 16, 16, 16);
    m_stack->setSpacing(12);
    auto *header = new QHBoxLayout;
    auto *title = new RoleLabel(QStringLiteral("Subscription limits"), TextStyle::message, RoleLabel::Role::text, this,
                                QFont::DemiBold);
    title->setAccessibleName(title->text());
    header->addWidget(title, 1);
    setGlassAction(m_refresh, GlassAction{.prominent = false, .height = 28, .cornerRadius = std::nullopt,
                                          .usesAccentOutline = false, .destructive = false});
    m_refresh->setIcon(QIcon(icons::symbolPixmap(QStringLiteral("arrow.clockwise"), 12, paletteOf(parent).text(),
                                                 devicePixelRatioF())));
    m_refresh->setAccessibleName(m_refresh->text());
    connect(m_refresh, &QPushButton::clicked, this, [this] { m_state.refresh(); });
    header->addWidget(m_refresh);
    m_stack->addLayout(header);
    connect(&m_state, &AgentLimitsState::changed, this, &AgentLimitsPopup::rebuild);
    rebuild();
}

void AgentLimitsPopup::rebuild()
{
    m_refresh->setEnabled(!m_state.loading());
    delete m_rows;
    m_rows = new QWidget(this);
    auto *rows = new QVBoxLayout(m_rows);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(12);
    if (m_state.loading() && !m_state.report()) {
        rows->addWidget(
            new RoleLabel(QStringLiteral("Checking limits…"), TextStyle::callout, RoleLabel::Role::muted, m_rows));
    } else {
        for (const Agent agent : quillmere::settings::kLimitAgents) {
            rows->addWidget(new Divider(Qt::Horizontal, m_rows));
            auto *block = new QVBoxLayout;
            block->setSpacing(7);
            auto *brand = new AgentBrandLabel(agent, {}, 16, m_rows);
            QFont bold = brand->font();
            bold.setWeight(QFont::DemiBold);
            brand->setFont(bold);
            block->addWidget(brand);
            const auto windows = m_state.windows(agent);
            if (windows.empty())
                block->addWidget(new RoleLabel(QString::fromUtf8(quillmere::settings::noWindowsText(agent)),
                                               TextStyle::callout, RoleLabel::Role::muted, m_rows));
            for (const AgentUsageWindow &window : windows)
                block->addWidget(windowRows(window, m_rows));
            rows->addLayout(block);
        }
    }
    m_stack->addWidget(m_rows);
    adjustSize();
}

void AgentLimitsPopup::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    m_state.refresh();
}

void AgentLimitsPopup::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const Palette palette = paletteOf(this);
    painter.fillRect(rect(), palette.panelShade());
    painter.setPen(palette.line());
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

AgentUsageLimitsButton::AgentUsageLimitsButton(quillmere::WorkspaceModel &model, QWidget *parent)
    : QPushButton(QStringLiteral("Subscription limits…"), parent), m_state(new AgentLimitsState(model, this))
{
    setObjectName(QStringLiteral("agentSubscriptionLimits"));
    setAccessibleName(text());
    connect(this, &QPushButton::clicked, this, &AgentUsageLimitsButton::open);
    changeEvent(nullptr);
}

void AgentUsageLimitsButton::open()
{
    if (!m_popup)
        m_popup = new AgentLimitsPopup(*m_state, this);
    applyPalette(m_popup, paletteOf(this));
    m_popup->adjustSize();
    QPoint at = mapToGlobal(QPoint(0, height() + 4));
    if (const QScreen *screen = this->screen()) {
        const QRect bounds = screen->availableGeometry();
        at.setX(std::min(at.x(), bounds.right() - m_popup->width()));
    }
    m_popup->move(at);
    m_popup->show();
}

void AgentUsageLimitsButton::changeEvent(QEvent *event)
{
    if (event)
        QPushButton::changeEvent(event);
    if (!event || event->type() == QEvent::PaletteChange)
        setIcon(QIcon(icons::symbolPixmap(QStringLiteral("gauge.with.dots.needle.33percent"), 12, paletteOf(this).text(),
                                          devicePixelRatioF())));
}

} // namespace quillmere::settings

#include "moc_AgentUsageLimitsButton.cpp"
