#pragma once

#include "ui/theme/PaintedItemAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

#include <functional>
#include <string>

namespace quillmere::board {

// The painted cards of a well, offered to assistive technology as one button
// each: the card's name ("QM-7, Fix login") and hint (its status, priority,
// run and creation day), and a press that opens the task.
class CardViewport : public QWidget
{
    Q_OBJECT

public:
    struct Card
    {
        std::string id;
        QString name;
        QString hint;
        QRect rect; // in the viewport
        bool focused = false; // has the keyboard focus
    };
    using Cards = std::function<std::vector<Card>()>;
    using Press = std::function<void(const std::string &id)>;

    explicit CardViewport(QWidget *parent = nullptr);
    ~CardViewport() override;

    void setCards(Cards cards, Press press);
    std::vector<Card> cards() const { return m_cards ? m_cards() : std::vector<Card>(); }
    void press(const std::string &id) const
    {
        if (m_press)
            m_press(id);
    }
    // The interface of one card, made once per shown card and kept while it is shown.
    QAccessibleInterface *cardInterface(const std::string &id, QAccessibleInterface *parent);
    // Cards no longer shown drop their interfaces.
    void forgetCards();

private:
    Cards m_cards;
    Press m_press;
    theme::PaintedItemInterfaces<std::string> m_interfaces;
};

// Installs the factory that gives every CardViewport its list of cards.
void installCardAccessibility();

} // namespace quillmere::board
