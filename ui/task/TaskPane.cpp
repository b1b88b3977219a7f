#include "ui/task/TaskPane.h"

#include "ui/task/TaskControls.h"
#include "ui/theme/Icons.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quillmere::task {

using namespace theme;
using Role = RoleLabel::Role;

QString toQString(const std::string &text)
{
    return QString::fromStdString(text);
}

TaskPane::TaskPane(int columnSpacing, QWidget *parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *header = new QWidget(this);
    m_header = new QHBoxLayout(header);
    m_header->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(header);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_columnWidget = new QWidget(m_scroll);
    m_column = new QVBoxLayout(m_columnWidget);
    m_column->setContentsMargins(20, 20, 20, 20);
    m_column->setSpacing(columnSpacing);
    m_column->addStretch();
    m_scroll->setWidget(m_columnWidget);
    layout->addWidget(m_scroll, 1);
}

void TaskPane::addTitle(const QString &title)
{
    auto *label = new RoleLabel(title, TextStyle::headline, Role::text, this);
    label->setWordWrap(false);
    m_header->addWidget(label);
}

void TaskPane::clearColumn()
{
    while (m_column->count() > 1) {
        QLayoutItem *item = m_column->takeAt(0);
        if (QWidget *widget = item->widget())
            widget->deleteLater(), widget->hide();
        delete item;
    }
}

CardButton::CardButton(QWidget *parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void CardButton::setContent(QWidget *content, int inset)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(inset, inset, inset, inset);
    content->setParent(this);
    layout->addWidget(content);
    content->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize CardButton::sizeHint() const
{
    return layout() ? layout()->sizeHint() : QSize(200, 60);
}

void CardButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor fill = paletteOf(this).card();
    if (isDown())
        fill = fill.darker(104);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), 18, 18);
    if (hasFocus()) {
        painter.setPen(QPen(paletteOf(this).actionAccent(), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 17, 17);
    }
}

namespace {

class DisclosureToggle : public QAbstractButton
{
public:
    DisclosureToggle(QWidget *label, QWidget *parent) : QAbstractButton(parent)
    {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        m_chevron = new SymbolView(QStringLiteral("chevron.right"), Role::muted, 11, this);
        layout->addWidget(m_chevron, 0, Qt::AlignVCenter);
        label->setParent(this);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(label, 1);
        connect(this, &QAbstractButton::toggled, this, [this](bool open) {
            m_chevron->setSymbol(open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"));
        });
    }
    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override {}

private:
    SymbolView *m_chevron;
};

} // namespace

Disclosure::Disclosure(QWidget *label, QWidget *content, bool open, QWidget *parent)
    : QWidget(parent), m_toggle(new DisclosureToggle(label, this)), m_content(content)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(m_toggle);
    content->setParent(this);
    layout->addWidget(content);
    m_toggle->setChecked(open);
    content->setVisible(open);
    connect(m_toggle, &QAbstractButton::toggled, this, [this](bool isOpen) {
        m_content->setVisible(isOpen);
        emit toggled(isOpen);
    });
}

bool Disclosure::isOpen() const
{
    return m_toggle->isChecked();
}

} // namespace quillmere::task

#include "moc_TaskPane.cpp"
