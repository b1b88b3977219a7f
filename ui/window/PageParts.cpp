#include "ui/window/PageParts.h"

#include "ui/theme/Glass.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Palette.h"
#include "ui/theme/TextStyle.h"
#include "ui/theme/core/ShownText.h"

#include <QEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace icons = quillmere::theme::icons;

namespace quillmere::window {

using namespace theme;

DisplayTitle::DisplayTitle(const QString &text, TextStyle style, QWidget *parent)
    : QLabel(shownText(text), parent), m_style(style)
{
    setTextFormat(Qt::PlainText);
    setAccessibleName(this->text());
    applyFont();
}

void DisplayTitle::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        applyFont();
    QLabel::changeEvent(event);
}

void DisplayTitle::applyFont()
{
    const Palette palette = paletteOf(this);
    setFont(palette.display(m_style, QFont::DemiBold));
    QPalette colors = this->palette();
    colors.setColor(QPalette::WindowText, palette.text());
    setPalette(colors);
}

EmptyState::EmptyState(const QString &symbol, QWidget *parent)
    : QWidget(parent), m_symbol(symbol), m_image(new QLabel(this)), m_title(new QLabel(this)),
      m_description(new QLabel(this))
{
    auto *column = new QVBoxLayout(this);
    column->addStretch(1);
    for (QLabel *label : {m_image, m_title, m_description}) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        column->addWidget(label);
    }
    column->addStretch(1);
    m_title->setObjectName(QStringLiteral("emptyTitle"));
    m_description->setObjectName(QStringLiteral("emptyDescription"));
    m_title->setFont(textFont(TextStyle::title2, QFont::DemiBold));
    m_description->setFont(textFont(TextStyle::body));
    m_description->setWordWrap(true);
    m_description->hide();
    applyLook();
}

void EmptyState::setTitle(const QString &title)
{
    m_title->setText(title);
}

void EmptyState::setDescription(const QString &description)
{
    // Often a service's failure, which may quote what an agent or a file said.
    m_description->setText(shownText(description));
    m_description->setVisible(!description.isEmpty());
}

QString EmptyState::title() const
{
    return m_title->text();
}

QString EmptyState::description() const
{
    return m_description->text();
}

void EmptyState::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        applyLook();
    QWidget::changeEvent(event);
}

void EmptyState::applyLook()
{
    const Palette palette = paletteOf(this);
    m_image->setPixmap(icons::symbolPixmap(m_symbol, 34, palette.muted(), devicePixelRatioF()));
    QPalette colors = m_description->palette();
    colors.setColor(QPalette::WindowText, palette.muted());
    m_description->setPalette(colors);
}

PlaceholderPage::PlaceholderPage(const QString &title, QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(35, 35, 35, 35);
    column->addWidget(new DisplayTitle(title, TextStyle::pageTitle, this));
    column->addStretch(1);
}

UnavailablePanel::UnavailablePanel(const QString &title, QWidget *parent)
    : QWidget(parent), m_state(new EmptyState(QStringLiteral("exclamationmark.triangle"), this)),
      m_retry(new QPushButton(QStringLiteral("Retry"), this))
{
    m_state->setTitle(title);
    glassPrimary(m_retry, false);
    m_retry->setObjectName(QStringLiteral("retryWorkspace"));
    auto *column = new QVBoxLayout(this);
    column->addStretch(1);
    column->addWidget(m_state);
    column->addWidget(m_retry, 0, Qt::AlignHCenter);
    column->addStretch(1);
    connect(m_retry, &QPushButton::clicked, this, &UnavailablePanel::retry);
}

void UnavailablePanel::setDescription(const QString &description)
{
    m_state->setDescription(description);
}

QString UnavailablePanel::description() const
{
    return m_state->description();
}

} // namespace quillmere::window

#include "moc_PageParts.cpp"
