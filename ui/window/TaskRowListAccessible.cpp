#include "ui/window/TaskRowList.h"

#include "ui/theme/PaintedItemAccessible.h"

#include <QAccessibleWidget>

namespace quillmere::window {

namespace {

using Part = TaskRowList::Part;

// One row's part: the row itself, a button, or the trash row's label.
class RowPartAccessible : public theme::PaintedItemAccessible
{
public:
    RowPartAccessible(TaskRowList *list, std::string taskId, Part part, QAccessibleInterface *parent)
        : PaintedItemAccessible(list, parent), m_taskId(std::move(taskId)), m_part(part)
    {
    }

    bool isValid() const override { return list() && row() >= 0; }
    QAccessible::Role role() const override { return pressable() ? QAccessible::Button : QAccessible::StaticText; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.invisible = !isValid();
        s.focusable = pressable();
        s.focused = pressable() && list() && list()->hasFocus() && list()->currentRow() == row()
                    && list()->focusedPart() == m_part;
        s.hasPopup = m_part == Part::more;
        return s;
    }
    QString text(QAccessible::Text t) const override
    {
        if (!list() || t != QAccessible::Name)
            return {};
        // The trash row's label is not a button: it reads as the task.
        return list()->partName(row(), m_part == Part::none ? Part::row : m_part);
    }
    QRect rect() const override
    {
        TaskRowList *rows = list();
        if (!rows)
            return {};
        const int index = row();
        const QRect local = m_part == Part::none ? rows->visualRect(rows->model()->index(index, 0))
                                                 : rows->partRect(index, m_part);
        return QRect(rows->viewport()->mapToGlobal(local.topLeft()), local.size());
    }

    QStringList actionNames() const override
    {
        return {m_part == Part::more ? showMenuAction() : pressAction(), setFocusAction()};
    }
    void doAction(const QString &name) override
    {
        TaskRowList *rows = list();
        if (!rows || row() < 0)
            return;
        if (name == setFocusAction()) {
            rows->setFocus(Qt::OtherFocusReason);
            rows->focusPart(row(), m_part);
        } else if (name == pressAction() || name == showMenuAction()) {
            rows->press(row(), m_part);
        }
    }

private:
    bool pressable() const override { return m_part != Part::none; }
    TaskRowList *list() const { return static_cast<TaskRowList *>(widget()); }
    int row() const
    {
        if (!list())
            return -1;
        const auto &rows = list()->rows();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].task.id == m_taskId)
                return static_cast<int>(i);
        }
        return -1;
    }

    std::string m_taskId;
    Part m_part;
};

// The list as assistive technology sees it: every row's parts in order.
class RowListAccessible : public QAccessibleWidget
{
public:
    explicit RowListAccessible(TaskRowList *list) : QAccessibleWidget(list, QAccessible::List) {}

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
        return theme::indexAmongChildren(*this, child);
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
        return m_interfaces.interfaceOf(std::pair(taskId, part), [&] {
            return new RowPartAccessible(list(), taskId, part, const_cast<RowListAccessible *>(this));
        });
    }
    // Rows that went away drop their interfaces.
    void forget() { m_interfaces.forget(); }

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

    mutable theme::PaintedItemInterfaces<std::pair<std::string, Part>> m_interfaces;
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
