#include "ui/board/CardAccessibility.h"

#include "ui/theme/PaintedItemAccessible.h"

namespace quillmere::board {

namespace {

class CardAccessible : public theme::PaintedItemAccessible
{
public:
    CardAccessible(CardViewport *viewport, std::string id, QAccessibleInterface *parent)
        : PaintedItemAccessible(viewport, parent), m_id(std::move(id))
    {
    }

    bool isValid() const override { return viewport() && card(); }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        const auto c = card();
        s.invisible = !c;
        s.focusable = true;
        s.focused = c && c->focused;
        return s;
    }
    QString text(QAccessible::Text t) const override
    {
        const auto c = card();
        if (!c)
            return {};
        if (t == QAccessible::Name)
            return c->name;
        if (t == QAccessible::Description || t == QAccessible::Help)
            return c->hint;
        return {};
    }
    QRect rect() const override
    {
        const auto c = card();
        if (!c || !viewport())
            return {};
        return QRect(viewport()->mapToGlobal(c->rect.topLeft()), c->rect.size());
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        if (name == pressAction() && viewport())
            viewport()->press(m_id);
    }

private:
    CardViewport *viewport() const { return static_cast<CardViewport *>(widget()); }
    std::optional<CardViewport::Card> card() const
    {
        if (!viewport())
            return std::nullopt;
        for (CardViewport::Card &c : viewport()->cards()) {
            if (c.id == m_id)
                return std::move(c);
        }
        return std::nullopt;
    }

    std::string m_id;
};

class CardListAccessible : public QAccessibleWidget
{
public:
    explicit CardListAccessible(CardViewport *viewport) : QAccessibleWidget(viewport, QAccessible::List) {}

    int childCount() const override
    {
        return static_cast<int>(viewport()->cards().size()) + QAccessibleWidget::childCount();
    }
    QAccessibleInterface *focusChild() const override
    {
        for (const CardViewport::Card &card : viewport()->cards()) {
            if (card.focused)
                return viewport()->cardInterface(card.id, const_cast<CardListAccessible *>(this));
        }
        return QAccessibleWidget::focusChild();
    }
    QAccessibleInterface *child(int index) const override
    {
        const auto cards = viewport()->cards();
        if (index < 0)
            return nullptr;
        if (index < static_cast<int>(cards.size()))
            return viewport()->cardInterface(cards[static_cast<std::size_t>(index)].id,
                                             const_cast<CardListAccessible *>(this));
        return QAccessibleWidget::child(index - static_cast<int>(cards.size()));
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return theme::indexAmongChildren(*this, child);
    }

private:
    CardViewport *viewport() const { return static_cast<CardViewport *>(widget()); }
};

QAccessibleInterface *cardListFactory(const QString &, QObject *object)
{
    if (auto *viewport = qobject_cast<CardViewport *>(object))
        return new CardListAccessible(viewport);
    return nullptr;
}

} // namespace

CardViewport::CardViewport(QWidget *parent) : QWidget(parent)
{
    installCardAccessibility();
}

CardViewport::~CardViewport()
{
    forgetCards();
}

void CardViewport::setCards(Cards cards, Press press)
{
    m_cards = std::move(cards);
    m_press = std::move(press);
}

QAccessibleInterface *CardViewport::cardInterface(const std::string &id, QAccessibleInterface *parent)
{
    return m_interfaces.interfaceOf(id, [&] { return new CardAccessible(this, id, parent); });
}

void CardViewport::forgetCards()
{
    m_interfaces.forget();
}

void installCardAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(&cardListFactory);
        return true;
    }();
    (void)installed;
}

} // namespace quillmere::board

#include "moc_CardAccessibility.cpp"
