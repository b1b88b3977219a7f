#pragma once

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <map>

namespace quillmere::theme {

// An item a widget paints instead of holding as a child widget (a card in a
// well, a row's button), offered to assistive technology: no object and no
// children of its own, the window of the widget that paints it, and the
// actions of `QAccessibleActionInterface` while `pressable`. Subclasses give
// its role, state, text, rectangle and actions; `widget()` is null once the
// painting widget is gone.
class PaintedItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    PaintedItemAccessible(QWidget *widget, QAccessibleInterface *parent) : m_widget(widget), m_parent(parent) {}

    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_widget ? m_widget->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return m_parent; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    void setText(QAccessible::Text, const QString &) override {}
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface && pressable() ? static_cast<QAccessibleActionInterface *>(this)
                                                                    : nullptr;
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

protected:
    QWidget *widget() const { return m_widget; }
    virtual bool pressable() const { return true; }

private:
    QPointer<QWidget> m_widget;
    QAccessibleInterface *m_parent;
};

// The interfaces of one widget's painted items, one per item made on first
// asking and kept (Qt's registry owns it) until `forget`, so a screen reader
// sees the same object for the same item from one question to the next.
template <class Key> class PaintedItemInterfaces
{
public:
    PaintedItemInterfaces() = default;
    PaintedItemInterfaces(const PaintedItemInterfaces &) = delete;
    PaintedItemInterfaces &operator=(const PaintedItemInterfaces &) = delete;
    ~PaintedItemInterfaces() { forget(); }

    // `make` returns a new interface for `key`, made only when none is kept.
    template <class Make> QAccessibleInterface *interfaceOf(const Key &key, Make make)
    {
        if (const auto found = m_ids.find(key); found != m_ids.end())
            if (QAccessibleInterface *known = QAccessible::accessibleInterface(found->second))
                return known;
        QAccessibleInterface *made = make();
        m_ids[key] = QAccessible::registerAccessibleInterface(made);
        return made;
    }
    // Items no longer shown drop their interfaces.
    void forget()
    {
        for (const auto &[key, id] : m_ids)
            QAccessible::deleteAccessibleInterface(id);
        m_ids.clear();
    }

private:
    std::map<Key, QAccessible::Id> m_ids;
};

// Where `child` stands among `list`'s children, -1 where it is none of them.
inline int indexAmongChildren(const QAccessibleInterface &list, const QAccessibleInterface *child)
{
    for (int i = 0; i < list.childCount(); ++i) {
        if (list.child(i) == child)
            return i;
    }
    return -1;
}

} // namespace quillmere::theme
