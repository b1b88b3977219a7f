#include "ui/sheets/SheetChrome.h"

#include "model/WorkspaceModel.h"
#include "pairwell/Error.h"
#include "ui/theme/IconButton.h"
#include "ui/theme/Icons.h"
#include "ui/theme/ThemedScrollView.h"

#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

SheetLabel::SheetLabel(const QString &text, Role role, qreal size, QWidget *parent, QFont::Weight weight)
    : QLabel(text, parent), m_role(role)
{
    setFont(uiFont(size, weight));
    setWordWrap(true);
    applyColor();
}

void SheetLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColor();
}

void SheetLabel::applyColor()
{
    const Palette palette = paletteOf(this);
    const QColor color = m_role == Role::muted    ? palette.muted()
                         : m_role == Role::danger ? palette.danger()
                                                  : palette.text();
    QPalette p = this->palette();
    if (p.color(QPalette::WindowText) == color)
        return;
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    setPalette(p);
}

SheetTitle::SheetTitle(quillmere::WorkspaceModel &model, const QString &title, std::function<void()> close,
                       QWidget *parent)
    : QWidget(parent), m_title(new QLabel(title, this)),
      m_close(new IconButton(QStringLiteral("xmark"), QStringLiteral("Close ") + title, this))
{
    setObjectName(QStringLiteral("sheetTitle"));
    m_title->setObjectName(QStringLiteral("sheetTitleText"));
    m_title->setAccessibleName(title);
    m_title->setFont(paletteOf(this).display(27, QFont::DemiBold));
    m_title->setWordWrap(true);
    m_close->setObjectName(QStringLiteral("sheetTitleClose"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_title, 1, Qt::AlignVCenter);
    row->addWidget(m_close, 0, Qt::AlignVCenter);
    connect(m_close, &IconButton::clicked, this, [&model, close = std::move(close)] {
        if (close)
            close();
        else
            model.setSheet(std::nullopt);
    });
}

void SheetTitle::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        m_title->setFont(paletteOf(this).display(27, QFont::DemiBold));
}

WebLink::WebLink(const QString &title, const QString &url, const QString &symbol, QWidget *parent)
    : QWidget(parent), m_title(title), m_url(url, QUrl::StrictMode), m_symbol(symbol)
{
    if (url.isEmpty() || !m_url.isValid() || m_url.scheme().isEmpty())
        m_url = QUrl();
    setCursor(Qt::PointingHandCursor);
    setFont(uiFont(12));
    setAccessibleName(title);
    setVisible(m_url.isValid());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize WebLink::sizeHint() const
{
    if (!m_url.isValid())
        return {0, 0};
    const QFontMetrics metrics(font());
    return {qCeil(icons::symbolSide(12)) + 5 + metrics.horizontalAdvance(m_title), metrics.height()};
}

void WebLink::paintEvent(QPaintEvent *)
{
    if (!m_url.isValid())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = paletteOf(this).actionAccent();
    const qreal side = icons::symbolSide(12);
    icons::paintSymbol(painter, QRectF(0, (height() - side) / 2, side, side), m_symbol, 12, color);
    painter.setPen(color);
    painter.setFont(font());
    painter.drawText(rect().adjusted(qCeil(side) + 5, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, m_title);
}

void WebLink::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_url.isValid()) {
        QDesktopServices::openUrl(m_url);
        emit activated(m_url);
    }
}

SheetDivider::SheetDivider(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(1);
}

void SheetDivider::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), paletteOf(this).line());
}

DisclosureButton::DisclosureButton(const QString &title, QWidget *parent) : QAbstractButton(parent)
{
    setText(title);
    setAccessibleName(title);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFont(uiFont(12, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize DisclosureButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {qCeil(icons::symbolSide(10)) + 6 + metrics.horizontalAdvance(text()) + 2, metrics.height() + 4};
}

void DisclosureButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Palette palette = paletteOf(this);
    const QColor color = isEnabled() ? palette.text() : palette.muted();
    const qreal side = icons::symbolSide(10);
    icons::paintSymbol(painter, QRectF(0, (height() - side) / 2, side, side),
                       isChecked() ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), 10, color);
    painter.setPen(color);
    painter.setFont(font());
    painter.drawText(rect().adjusted(qCeil(side) + 6, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
}

QColor SheetView::background(const Palette &palette)
{
    return palette.panelShade();
}

SheetView::SheetView(quillmere::WorkspaceModel &model, int width, int margin, int spacing, QWidget *parent)
    : QWidget(parent), m_model(model), m_body(new QWidget(this)), m_column(new QVBoxLayout(m_body)),
      m_error(new SheetLabel(QString(), SheetLabel::Role::danger, 11, m_body))
{
    setAutoFillBackground(false);
    setFixedWidth(width);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_body);
    m_column->setContentsMargins(margin, margin, margin, margin);
    m_column->setSpacing(spacing);
    m_error->setObjectName(QStringLiteral("sheetError"));
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_error->hide();
    // The sheet itself stays enabled while busy so that Escape is taken here
    // and does nothing, rather than reaching the dialog, which would close.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &SheetView::requestCancel);
}

void SheetView::requestCancel()
{
    if (!m_busy)
        cancel();
}

void SheetView::cancel()
{
    m_model.setSheet(std::nullopt);
}

QString SheetView::errorText() const
{
    return m_error->isHidden() ? QString() : m_error->text();
}

void SheetView::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    m_body->setEnabled(!busy);
    emit busyChanged(busy);
}

void SheetView::setError(const std::optional<std::string> &error)
{
    m_error->setText(error ? QString::fromStdString(*error) : QString());
    m_error->setVisible(error.has_value());
}

QPushButton *SheetView::makeCancelButton(const QString &title)
{
    auto *button = new QPushButton(title, m_body);
    button->setObjectName(QStringLiteral("sheetCancel"));
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, &SheetView::requestCancel);
    return button;
}

QHBoxLayout *SheetView::buttonRow(QPushButton *cancelButton, QPushButton *primary)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    row->addStretch(1);
    if (cancelButton)
        row->addWidget(cancelButton, 0, Qt::AlignVCenter);
    if (primary) {
        primary->setAutoDefault(false);
        row->addWidget(primary, 0, Qt::AlignVCenter);
    }
    return row;
}

void SheetView::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), background(paletteOf(this)));
}

void SheetView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        updateLook();
}

ScrollingSheet::ScrollingSheet(quillmere::WorkspaceModel &model, const QString &title, QMargins titleMargins,
                               int pageSpacing, QWidget *parent)
    : QWidget(parent)
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto *heading = new SheetTitle(model, title, {}, this);
    heading->layout()->setContentsMargins(titleMargins);
    stack->addWidget(heading);
    stack->addWidget(new SheetDivider(this));
    auto *scroll = new ThemedScrollView(Qt::Vertical, this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setTrack(SheetView::background(paletteOf(this)));
    auto *page = new QWidget;
    m_page = new QVBoxLayout(page);
    m_page->setContentsMargins(24, 24, 24, 24);
    m_page->setSpacing(pageSpacing);
    m_page->addStretch(1);
    scroll->setWidget(page);
    stack->addWidget(scroll, 1);
}

void ScrollingSheet::addToPage(QWidget *widget)
{
    m_page->insertWidget(m_page->count() - 1, widget);
}

void ScrollingSheet::addToPage(QLayout *layout)
{
    m_page->insertLayout(m_page->count() - 1, layout);
}

void ScrollingSheet::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), SheetView::background(paletteOf(this)));
}

ConnectAgentPanel::ConnectAgentPanel(quillmere::WorkspaceModel &model, QWidget *setup, QWidget *parent)
    : ScrollingSheet(model, QStringLiteral("Connect an agent"), QMargins(24, 24, 24, 24), 0, parent), m_model(model)
{
    setObjectName(QStringLiteral("connectAgentPanel"));
    if (setup)
        addToPage(setup);
    connect(&model, &quillmere::WorkspaceModel::workspaceChanged, this, &ConnectAgentPanel::fit);
    fit();
}

QSize ConnectAgentPanel::sizeFor(const quillmere::WorkspaceModel &model)
{
    const auto &workspace = model.workspace();
    const bool ready = workspace && workspace->agentConnectionReady.value_or(false);
    return {610, ready ? 535 : 250};
}

void ConnectAgentPanel::fit()
{
    setFixedSize(sizeFor(m_model));
}
