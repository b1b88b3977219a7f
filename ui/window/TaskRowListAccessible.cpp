#include "ui/window/TaskRowList.h"

#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QPointer>

#include <map>

namespace quillmere::window {

namespace {

using Part = TaskRowList::Part;

// One row's part: the row itself, a button, or the trash row's label.
class RowPartAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    RowPartAccessible(TaskRowList *list, std::string taskId, Part part, QAccessibleInterface *parent)
        : m_list(list), m_taskId(std::move(taskId)), m_part(part), m_parent(parent)
    {
    }

    bool isValid() const override { return m_list && row() >= 0; }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_list ? m_list->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return m_parent; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessible::Role role() const override { return pressable() ? QAccessible::Button : QAccessible::StaticText; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.invisible = !isValid();
        s.focusable = pressable();
        s.focused = pressable() && m_list && m_list->hasFocus() && m_list->currentRow() == row()
                    && m_list->focusedPart() == m_part;
        s.hasPopup = m_part == Part::more;
        return s;
    }
    QString text(QAccessible::Text t) const override
    {
        if (!m_list || t != QAccessible::Name)
            return {};
        // The trash row's label is not a button: it reads as the task.
        return m_list->partName(row(), m_part == Part::none ? Part::row : m_part);
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!m_list)
            return {};
        const int index = row();
        const QRect local = m_part == Part::none ? m_list->visualRect(m_list->model()->index(index, 0))
                                                 : m_list->partRect(index, m_part);
        return QRect(m_list->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface && pressable() ? static_cast<QAccessibleActionInterface *>(this)
                                                                    : nullptr;
    }

    QStringList actionNames() const override
    {
        return {m_part == Part::more ? showMenuAction() : pressAction(), setFocusAction()};
    }
    void doAction(const QString &name) override
    {
        if (!m_list || row() < 0)
            return;
        if (name == setFocusAction()) {
            m_list->setFocus(Qt::OtherFocusReason);
            m_list->focusPart(row(), m_part);
        } else if (name == pressAction() || name == showMenuAction()) {
            m_list->press(row(), m_part);
        }
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    bool pressable() const { return m_part != Part::none; }
    int row() const
    {
        if (!m_list)
            return -1;
        const auto &rows = m_list->rows();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].task.id == m_taskId)
                return static_cast<int>(i);
        }
        return -1;
    }

    QPointer<TaskRowList> m_list;
    std::string m_taskId;
    Part m_part;
    QAccessibleInterface *m_parent;
};

// The list as assistive technology sees it: every row's parts in order.
class RowListAccessible : public QAccessibleWidget
{
public:
    explicit RowListAccessible(TaskRowList *list) : QAccessibleWidget(list, QAccessible::List) {}
    ~RowListAccessible() override { forget(); }

    int childCount() const override
    {
        return static_cast<int>(list()->rows().size() * partsOfRow().size());
    }
    QAccessibleInterface *child(int index) const override
    {
        const auto parts = partsOfRow();
        if (index < 0 || index >= childCount())
            return nullptr;
        const auto &row = list()->rows()[static_cast<std::size_t>(index) / parts.size()];
        return interfaceOf(row.task.id, parts[static_cast<std::size_t>(index) % parts.size()]);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (int i = 0; i < childCount(); ++i) {
            if (this->child(i) == child)
                return i;
        }
        return -1;
    }
    QAccessibleInterface *focusChild() const override
    {
        const int row = list()->currentRow();
        if (!list()->hasFocus() || row < 0)
            return nullptr;
        return interfaceOf(list()->rows()[static_cast<std::size_t>(row)].task.id, list()->focusedPart());
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        for (int i = 0; i < childCount(); ++i) {
            QAccessibleInterface *part = child(i);
            if (part->role() == QAccessible::Button && part->rect().contains(x, y))
                return part;
        }
        return nullptr;
    }

    QAccessibleInterface *interfaceOf(const std::string &taskId, Part part) const
    {
        const auto key = std::pair(taskId, part);
        if (const auto found = m_interfaces.find(key); found != m_interfaces.end())
            if (QAccessibleInterface *known = QAccessible::accessibleInterface(found->second))
                return known;
        auto *made = new RowPartAccessible(list(), taskId, part, const_cast<RowListAccessible *>(this));
        m_interfaces[key] = QAccessible::registerAccessibleInterface(made);
        return made;
    }
    // Rows that went away drop their interfaces.
    void forget()
    {
        for (const auto &[key, id] : m_interfaces)
            QAccessible::deleteAccessibleInterface(id);
        m_interfaces.clear();
    }

private:
    TaskRowList *list() const { return static_cast<TaskRowList *>(widget()); }
    // The trash row's label is read, not pressed.
    std::vector<Part> partsOfRow() const
    {
        std::vector<Part> parts = list()->pressableParts();
        if (list()->kind() == TaskRowList::Kind::trash)
            parts.insert(parts.begin(), Part::none);
        return parts;
    }

    mutable std::map<std::pair<std::string, Part>, QAccessible::Id> m_interfaces;
};

QAccessibleInterface *rowListFactory(const QString &, QObject *object)
{
    if (auto *list = qobject_cast<TaskRowList *>(object))
        return new RowListAccessible(list);
    return nullptr;
}

} // namespace

void installTaskRowAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(&rowListFactory);
        return true;
    }();
    (void)installed;
}

void TaskRowList::forgetAccessibleRows()
{
    if (auto *interface = static_cast<RowListAccessible *>(QAccessible::queryAccessibleInterface(this)))
        interface->forget();
}

void TaskRowList::announceFocus()
{
    if (!QAccessible::isActive() || !hasFocus() || currentRow() < 0)
        return;
    auto *interface = static_cast<RowListAccessible *>(QAccessible::queryAccessibleInterface(this));
    if (!interface)
        return;
    QAccessibleEvent event(interface->focusChild(), QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}

} // namespace quillmere::window
