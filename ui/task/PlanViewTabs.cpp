#include "ui/task/PlanViewTabs.h"

#include "ui/task/TaskControls.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Motion.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVariantAnimation>

namespace icons = quillmere::theme::icons;

namespace quillmere::task {

using namespace theme;

namespace {

// A tab: its title beside its symbol, no chrome of its own.
class TabButton : public QPushButton
{
public:
    TabButton(const QString &title, const QString &symbol, QWidget *parent)
        : QPushButton(title, parent), m_symbol(symbol)
    {
        setFlat(true);
        setCheckable(false);
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(44);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    bool selected = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Palette palette = paletteOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QFont font = textFont(TextStyle::body, selected ? QFont::DemiBold : QFont::Medium);
        const QColor color = selected ? palette.actionAccent() : palette.text();
        const QFontMetricsF metrics(font);
        const qreal side = icons::symbolSide(13);
        const qreal width = side + 6 + metrics.horizontalAdvance(text());
        qreal x = (this->width() - width) / 2;
        icons::paintSymbol(painter, QRectF(x, (height() - side) / 2, side, side), m_symbol, 13, color);
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(QRectF(x + side + 6, 0, width, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        if (hasFocus()) {
            painter.setPen(QPen(palette.actionAccent(), 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), height() / 2 - 2, height() / 2 - 2);
        }
    }
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(textFont(TextStyle::body, QFont::DemiBold));
        return {metrics.horizontalAdvance(text()) + qCeil(icons::symbolSide(13)) + 6 + 32, 44};
    }

private:
    QString m_symbol;
};

} // namespace

PlanViewTabs::PlanViewTabs(QWidget *parent) : QWidget(parent), m_glide(new QVariantAnimation(this))
{
    setIdentifier(this, QStringLiteral("planDisplayMode"));
    setAccessibleName(QStringLiteral("Plan view"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    const struct
    {
        const char *title, *symbol, *identifier;
    } tabs[] = {{"Preview", "doc.richtext", "planPreviewTab"},
                {"Markdown", "chevron.left.forwardslash.chevron.right", "planMarkdownTab"}};
    for (int value = 0; value < 2; ++value) {
        auto *tab = new TabButton(QString::fromLatin1(tabs[value].title), QString::fromLatin1(tabs[value].symbol), this);
        setIdentifier(tab, QString::fromLatin1(tabs[value].identifier));
        connect(tab, &QPushButton::clicked, this, [this, value] { setSelection(value); });
        layout->addWidget(tab);
        m_tabs[value] = tab;
    }
    m_glide->setDuration(180);
    m_glide->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_glide, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_highlight = value.toRectF();
        update();
    });
    restyle();
}

QPushButton *PlanViewTabs::tab(int value) const
{
    return m_tabs[value == 1 ? 1 : 0];
}

QSize PlanViewTabs::sizeHint() const
{
    return {360, 52};
}

void PlanViewTabs::setSelection(int selection)
{
    if (selection == m_selection)
        return;
    m_selection = selection;
    const QRectF target = tabRect(selection);
    m_glide->stop();
    if (reducesMotion(this) || m_highlight.isNull() || target.isNull() || !isVisible()) {
        m_highlight = target;
    } else {
        m_glide->setStartValue(m_highlight);
        m_glide->setEndValue(target);
        m_glide->start();
    }
    restyle();
    emit selectionChanged(selection);
}

QRectF PlanViewTabs::tabRect(int value) const
{
    if (value != 0 && value != 1)
        return {};
    return QRectF(m_tabs[value]->geometry());
}

void PlanViewTabs::restyle()
{
    for (int value = 0; value < 2; ++value) {
        auto *tab = static_cast<TabButton *>(m_tabs[value]);
        tab->selected = value == m_selection;
        tab->update();
    }
    update();
}

void PlanViewTabs::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_glide->stop();
    m_highlight = tabRect(m_selection);
}

bool PlanViewTabs::event(QEvent *event)
{
    // Asked mid-glide, the highlight lands at once.
    if (event->type() == motionChangeEvent() && reducesMotion(this) && m_glide->state() == QAbstractAnimation::Running) {
        m_glide->stop();
        m_highlight = tabRect(m_selection);
        update();
    }
    return QWidget::event(event);
}

void PlanViewTabs::paintEvent(QPaintEvent *)
{
    const Palette palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = palette.text();
    fill.setAlphaF(0.05);
    QColor outline = palette.line();
    outline.setAlphaF(0.7);
    painter.setPen(QPen(outline, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    if (m_highlight.isNull())
        return;
    const QRectF pill = m_highlight.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 20));
    painter.drawRoundedRect(pill.translated(0, 2), pill.height() / 2, pill.height() / 2);
    QColor ring = palette.actionAccent();
    ring.setAlphaF(0.5);
    painter.setPen(QPen(ring, 1));
    painter.setBrush(palette.card());
    painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
}

} // namespace quillmere::task

#include "moc_PlanViewTabs.cpp"
