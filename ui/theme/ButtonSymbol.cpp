#include "ui/theme/ButtonSymbol.h"

#include "ui/theme/Icons.h"

#include <QAbstractButton>
#include <QEvent>

namespace quillmere::theme {

namespace {

// Lives on its button and repaints its symbol for each new palette.
class SymbolTint : public QObject
{
public:
    static constexpr auto kName = "quillmereButtonSymbol";

    explicit SymbolTint(QAbstractButton *button) : QObject(button), m_button(button)
    {
        setObjectName(QLatin1String(kName));
        button->installEventFilter(this);
    }

    QString symbol;
    PaletteColor color = &Palette::text;
    bool tintsTitle = false;
    qreal size = 12;

    void apply()
    {
        const QColor tint = (paletteOf(m_button).*color)();
        m_button->setIcon(QIcon(icons::symbolPixmap(symbol, size, tint, m_button->devicePixelRatioF())));
        if (tintsTitle && m_button->palette().color(QPalette::ButtonText) != tint) {
            QPalette colors = m_button->palette();
            colors.setColor(QPalette::ButtonText, tint);
            m_button->setPalette(colors);
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_button && event->type() == QEvent::PaletteChange)
            apply();
        return false;
    }

private:
    QAbstractButton *m_button;
};

} // namespace

void setButtonSymbol(QAbstractButton *button, const QString &symbol, PaletteColor color, bool tintsTitle, qreal size)
{
    auto *tint = dynamic_cast<SymbolTint *>(
        button->findChild<QObject *>(QLatin1String(SymbolTint::kName), Qt::FindDirectChildrenOnly));
    if (!tint)
        tint = new SymbolTint(button);
    tint->symbol = symbol;
    tint->color = color;
    tint->tintsTitle = tintsTitle;
    tint->size = size;
    tint->apply();
}

} // namespace quillmere::theme
