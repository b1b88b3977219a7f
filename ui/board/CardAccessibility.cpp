#include "ui/board/CardAccessibility.h"

#include <QAccessibleActionInterface>

namespace quillmere::board {

namespace {

class CardAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    CardAccessible(CardViewport *viewport, std::string id, QAccessibleInterface *parent)
        : m_viewport(viewport), m_id(std::move(id)), m_parent(parent)
    {
    }

    bool isValid() const override { return m_viewport && card(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_viewport ? m_viewport->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return m_parent; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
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
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        const auto c = card();
        if (!c || !m_viewport)
            return {};
        return QRect(m_viewport->mapToGlobal(c->rect.topLeft()), c->rect.size());
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        if (name == pressAction() && m_viewport)
            m_viewport->press(m_id);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    std::optional<CardViewport::Card> card() const
    {
        if (!m_viewport)
            return std::nullopt;
        for (CardViewport::Card &c : m_viewport->cards()) {
            if (c.id == m_id)
                return std::move(c);
        }
        return std::nullopt;
    }

    QPointer<CardViewport> m_viewport;
    std::string m_id;
    QAccessibleInterface *m_parent;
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
        for (int i = 0; i < childCount(); ++i) {
            if (this->child(i) == child)
                return i;
        }
        return -1;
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
    const auto found = m_interfaces.find(id);
    if (found != m_interfaces.end())
        return QAccessible::accessibleInterface(found->second);
    auto *card = new CardAccessible(this, id, parent);
    m_interfaces.emplace(id, QAccessible::registerAccessibleInterface(card));
    return card;
}

void CardViewport::forgetCards()
{
    for (const auto &[id, handle] : m_interfaces)
        QAccessible::deleteAccessibleInterface(handle);
    m_interfaces.clear();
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
