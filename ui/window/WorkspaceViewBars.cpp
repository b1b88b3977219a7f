#include "ui/window/WorkspaceViewBars.h"

#include "model/WorkspaceModel.h"
#include "ui/theme/Glass.h"
#include "ui/theme/IconButton.h"
#include "ui/theme/Icons.h"
#include "ui/theme/RoleLabel.h"
#include "ui/theme/TextStyle.h"
#include "ui/window/WindowRules.h"
#include "ui/theme/core/ShownText.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace icons = quillmere::theme::icons;

namespace quillmere::window {

using namespace theme;

namespace {

QPixmap symbol(const QWidget *widget, const QString &name, qreal size, const QColor &color)
{
    return icons::symbolPixmap(name, size, color, widget->devicePixelRatioF());
}

} // namespace

ShadedRow::ShadedRow(Shade shade, bool line, QWidget *parent) : QWidget(parent), m_shade(shade), m_line(line) {}

void ShadedRow::setShade(Shade shade)
{
    if (shade == m_shade)
        return;
    m_shade = shade;
    update();
}

void ShadedRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const Palette palette = paletteOf(this);
    if (m_shade)
        painter.fillRect(rect(), (palette.*m_shade)());
    if (m_line)
        painter.fillRect(QRect(0, height() - 1, width(), 1), palette.line());
}

HeaderBar::HeaderBar(WorkspaceModel &model, QWidget *parent)
    : ShadedRow(nullptr, true, parent), m_model(model), m_breadcrumb(new QWidget(this)),
      m_chevron(new QLabel(m_breadcrumb)), m_askQuillmere(new QPushButton(QStringLiteral("Ask Quillmere"), this)),
      m_askAgent(new QPushButton(QStringLiteral("Ask my agent"), this))
{
    setObjectName(QStringLiteral("headerBar"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(24, 8, 24, 9);
    auto *crumbs = new QHBoxLayout(m_breadcrumb);
    crumbs->setContentsMargins(12, 0, 0, 0);
    crumbs->setSpacing(9);
    auto *workspace = new QPushButton(QStringLiteral("Workspace"), m_breadcrumb);
    workspace->setFlat(true);
    workspace->setFont(textFont(TextStyle::callout, QFont::DemiBold));
    connect(workspace, &QPushButton::clicked, this, [this] { m_model.navigate(WorkspacePage::dashboard()); });
    m_chevron->setObjectName(QStringLiteral("chevron"));
    auto *about =
        new RoleLabel(QStringLiteral("About Quillmere"), TextStyle::callout, RoleLabel::Role::muted, m_breadcrumb);
    about->setWordWrap(false);
    crumbs->addWidget(workspace);
    crumbs->addWidget(m_chevron);
    crumbs->addWidget(about);
    row->addWidget(m_breadcrumb);
    row->addStretch(1);
    m_askQuillmere->setObjectName(QStringLiteral("askQuillmere"));
    connect(m_askQuillmere, &QPushButton::clicked, this, [this] { m_model.navigate(WorkspacePage::assistant()); });
    m_askAgent->setObjectName(QStringLiteral("askMyAgent"));
    m_askAgent->setToolTip(QStringLiteral("Ask my agent (Ctrl+Shift+K)"));
    connect(m_askAgent, &QPushButton::clicked, this,
            [this] { m_model.window().setSheet(WorkspaceSheet::plain(WorkspaceSheet::Plain::agentChat)); });
    row->addWidget(m_askQuillmere);
    row->addWidget(m_askAgent);

    connect(&m_model.store(), &WorkspaceStore::workspaceChanged, this, &HeaderBar::refresh);
    for (auto signal : {&WorkspaceStore::workspaceReconnectingChanged, &WorkspaceStore::workspaceServiceErrorChanged})
        connect(&m_model.store(), signal, this, &HeaderBar::refresh);
    for (auto signal : {&WindowState::pageChanged, &WindowState::selectionChanged})
        connect(&m_model.window(), signal, this, &HeaderBar::refresh);
    refresh();
    refreshIcons();
}

void HeaderBar::refresh()
{
    setVisible(!taskIsOpen(m_model));
    m_breadcrumb->setVisible(m_model.window().page().kind == WorkspacePage::Kind::about);
    const bool troubled = m_model.store().workspaceReconnecting() || m_model.store().workspaceServiceError().has_value();
    m_askQuillmere->setEnabled(!troubled);
    m_askAgent->setEnabled(!troubled);
    m_askAgent->setVisible(m_model.store().workspace() && m_model.store().workspace()->agentConnectionReady.value_or(false));
}

void HeaderBar::refreshIcons()
{
    const Palette palette = paletteOf(this);
    m_askQuillmere->setIcon(QIcon(symbol(this, QStringLiteral("sparkles"), 13, palette.text())));
    m_askAgent->setIcon(QIcon(symbol(this, QStringLiteral("bubble.left.and.text.bubble.right"), 13, palette.text())));
    m_chevron->setPixmap(symbol(this, QStringLiteral("chevron.right"), 8, palette.muted()));
}

void HeaderBar::changeEvent(QEvent *event)
{
    ShadedRow::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refreshIcons();
}

ConnectionStrip::ConnectionStrip(WorkspaceModel &model, QWidget *parent)
    : ShadedRow(&Palette::panelShade, true, parent), m_model(model), m_icon(new QLabel(this)), m_text(new QLabel(this)),
      m_retry(new QPushButton(QStringLiteral("Retry"), this))
{
    setObjectName(QStringLiteral("connectionStatus"));
    setMinimumHeight(36);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(18, 0, 18, 1);
    row->setSpacing(10);
    m_text->setFont(textFont(TextStyle::callout));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setObjectName(QStringLiteral("connectionStatusText"));
    m_retry->setAccessibleName(QStringLiteral("Retry workspace connection"));
    setGlassAction(m_retry, GlassAction{.prominent = false,
                                        .height = 25,
                                        .cornerRadius = std::nullopt,
                                        .usesAccentOutline = false,
                                        .destructive = false});
    connect(m_retry, &QPushButton::clicked, &m_model.store(), &WorkspaceStore::requestRetry);
    row->addWidget(m_icon);
    row->addWidget(m_text);
    row->addWidget(m_retry);
    row->addStretch(1);
    for (auto signal : {&WorkspaceStore::workspaceReconnectingChanged, &WorkspaceStore::workspaceServiceErrorChanged})
        connect(&m_model.store(), signal, this, &ConnectionStrip::refresh);
    refresh();
}

void ConnectionStrip::refresh()
{
    const auto &error = m_model.store().workspaceServiceError();
    setVisible(error || m_model.store().workspaceReconnecting());
    m_text->setText(error ? shownText(*error) : QStringLiteral("Reconnecting to workspace…"));
    m_retry->setVisible(error.has_value());
    if (m_showsError == error.has_value())
        return;
    m_showsError = error.has_value();
    setShade(error ? &Palette::selectionShade : &Palette::panelShade);
    refreshIcon();
}

void ConnectionStrip::refreshIcon()
{
    const Palette palette = paletteOf(this);
    m_icon->setPixmap(m_showsError.value_or(false)
                          ? symbol(this, QStringLiteral("exclamationmark.circle"), 12, palette.danger())
                          : symbol(this, QStringLiteral("arrow.clockwise"), 12, palette.muted()));
}

void ConnectionStrip::changeEvent(QEvent *event)
{
    ShadedRow::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refreshIcon();
}

BannerRow::BannerRow(WorkspaceModel &model, QWidget *parent)
    : ShadedRow(&Palette::selectionShade, false, parent), m_model(model), m_text(new QLabel(this)),
      m_undo(new QPushButton(QStringLiteral("Undo"), this))
{
    setObjectName(QStringLiteral("banner"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(18, 3, 18, 3);
    m_text->setObjectName(QStringLiteral("bannerText"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setFont(textFont(TextStyle::callout));
    m_undo->setFlat(true);
    m_undo->setCursor(Qt::PointingHandCursor);
    connect(m_undo, &QPushButton::clicked, this, [this] {
        if (const auto task = m_model.window().undoTrash())
            m_model.restore(*task);
    });
    auto *dismiss = new IconButton(QStringLiteral("xmark"), QStringLiteral("Dismiss message"), this);
    connect(dismiss, &QAbstractButton::clicked, this, [this] {
        m_model.window().setBanner(std::nullopt);
        m_model.window().setUndoTrash(std::nullopt);
    });
    row->addWidget(m_text);
    row->addWidget(m_undo);
    row->addStretch(1);
    row->addWidget(dismiss);
    for (auto signal : {&WindowState::bannerChanged, &WindowState::undoTrashChanged})
        connect(&m_model.window(), signal, this, &BannerRow::refresh);
    refresh();
}

void BannerRow::refresh()
{
    const auto &banner = m_model.window().banner();
    setVisible(banner.has_value());
    if (banner)
        m_text->setText(shownText(*banner));
    m_undo->setVisible(m_model.window().undoTrash().has_value());
}

} // namespace quillmere::window

#include "moc_WorkspaceViewBars.cpp"
