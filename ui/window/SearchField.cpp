#include "ui/window/SearchField.h"

#include "model/WorkspaceModel.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Palette.h"
#include "ui/theme/SearchSurface.h"
#include "ui/theme/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>

namespace icons = quillmere::theme::icons;

namespace quillmere::window {

using namespace theme;

SearchField::SearchField(quillmere::WorkspaceModel &model, QWidget *parent)
    : QWidget(parent), m_model(model), m_glass(new QLabel(this)), m_edit(new QLineEdit(this)),
      m_clear(new QToolButton(this))
{
    setObjectName(QStringLiteral("searchField"));
    setFixedSize(175, 34);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(8);
    m_edit->setPlaceholderText(QStringLiteral("Search tasks"));
    m_edit->setAccessibleName(QStringLiteral("Search tasks"));
    m_edit->setFrame(false);
    m_edit->setFont(textFont(TextStyle::callout));
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_clear->setAutoRaise(true);
    m_clear->setToolTip(QStringLiteral("Clear search"));
    m_clear->setAccessibleName(QStringLiteral("Clear search"));
    m_clear->setCursor(Qt::ArrowCursor);
    row->addWidget(m_glass);
    row->addWidget(m_edit, 1);
    row->addWidget(m_clear);

    connect(m_edit, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_model.window().setSearch(text.toStdString()); });
    connect(m_clear, &QToolButton::clicked, this, [this] { m_model.window().setSearch({}); });
    connect(&m_model.window(), &quillmere::WindowState::searchChanged, this, &SearchField::showModelText);
    showModelText();
    changeEvent(nullptr);
}

void SearchField::showModelText()
{
    const QString text = QString::fromStdString(m_model.window().search());
    if (m_edit->text() != text)
        m_edit->setText(text);
    // Any character shows the clear button, spaces included.
    m_clear->setVisible(!text.isEmpty());
}

void SearchField::changeEvent(QEvent *event)
{
    if (!event || event->type() == QEvent::PaletteChange) {
        const Palette palette = paletteOf(this);
        const qreal ratio = devicePixelRatioF();
        m_glass->setPixmap(icons::symbolPixmap(QStringLiteral("magnifyingglass"), 12, palette.muted(), ratio));
        m_clear->setIcon(QIcon(icons::symbolPixmap(QStringLiteral("xmark.circle.fill"), 12, palette.muted(), ratio)));
        // The field draws on the surface painted below it.
        QPalette colors = m_edit->palette();
        colors.setColor(QPalette::Base, Qt::transparent);
        colors.setColor(QPalette::PlaceholderText, palette.muted());
        m_edit->setPalette(colors);
    }
    if (event)
        QWidget::changeEvent(event);
}

void SearchField::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintGlassSearchSurface(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), paletteOf(this));
}

} // namespace quillmere::window

#include "moc_SearchField.cpp"
