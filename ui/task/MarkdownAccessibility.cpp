#include "ui/task/MarkdownAccessibility.h"

#include "ui/task/ChartObject.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessibleWidget>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextEdit>

namespace quillmere::task {

namespace {

using Element = MarkdownElements::Element;

QString cellText(const QTextTableCell &cell)
{
    QTextCursor cursor = cell.firstCursorPosition();
    cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
    return cursor.selection().toPlainText();
}

QRectF cellRect(QAbstractTextDocumentLayout &layout, const QTextTableCell &cell)
{
    QRectF text;
    for (auto it = cell.begin(); !it.atEnd(); ++it)
        if (it.currentBlock().isValid())
            text |= layout.blockBoundingRect(it.currentBlock());
    const QTextTableCellFormat format = cell.format().toTableCellFormat();
    return text.adjusted(-format.leftPadding(), -format.topPadding(), format.rightPadding(), format.bottomPadding());
}

QAccessibleInterface *childAtPoint(MarkdownElements &elements, const std::vector<int> &children, int x, int y)
{
    for (const int child : children)
        if (elements.screenRect(child).contains(x, y))
            return elements.interfaceOf(child);
    return nullptr;
}

int indexAmong(MarkdownElements &elements, const std::vector<int> &children, const QAccessibleInterface *child)
{
    for (std::size_t i = 0; i < children.size(); ++i)
        if (elements.interfaceOf(children[i]) == child)
            return static_cast<int>(i);
    return -1;
}

// One table, cell, chart, chart title or chart row. It has no object of its
// own: the elements' list owns what it stands for.
class ElementAccessible : public QAccessibleInterface
{
public:
    ElementAccessible(MarkdownElements *elements, int index) : m_elements(elements), m_index(index) {}

    bool isValid() const override
    {
        return m_elements && static_cast<std::size_t>(m_index) < m_elements->elements().size();
    }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_elements ? m_elements->page()->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override
    {
        if (!isValid())
            return nullptr;
        const int parent = element().parent;
        return parent < 0 ? m_elements->pageInterface() : m_elements->interfaceOf(parent);
    }
    QAccessibleInterface *child(int index) const override
    {
        if (!isValid() || index < 0 || static_cast<std::size_t>(index) >= element().children.size())
            return nullptr;
        return m_elements->interfaceOf(element().children[static_cast<std::size_t>(index)]);
    }
    int childCount() const override { return isValid() ? static_cast<int>(element().children.size()) : 0; }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return isValid() ? indexAmong(*m_elements, element().children, child) : -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        return isValid() ? childAtPoint(*m_elements, element().children, x, y) : nullptr;
    }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    QAccessible::Role role() const override { return isValid() ? element().role : QAccessible::NoRole; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.invisible = !isValid();
        state.readOnly = true;
        return state;
    }
    QString text(QAccessible::Text type) const override
    {
        if (!isValid())
            return {};
        switch (type) {
        case QAccessible::Name:
            return element().name;
        // The AT-SPI bridge carries no text value: the description says it too.
        case QAccessible::Value:
        case QAccessible::Description:
            return element().value;
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override { return isValid() ? m_elements->screenRect(m_index) : QRect(); }

private:
    const Element &element() const { return m_elements->elements()[static_cast<std::size_t>(m_index)]; }

    QPointer<MarkdownElements> m_elements;
    int m_index;
};

class PageAccessible : public QAccessibleWidget
{
public:
    PageAccessible(QWidget *page, MarkdownElements *elements)
        : QAccessibleWidget(page, QAccessible::Client), m_elements(elements)
    {
    }

    int childCount() const override { return m_elements ? static_cast<int>(m_elements->topLevel().size()) : 0; }
    QAccessibleInterface *child(int index) const override
    {
        if (!m_elements || index < 0 || static_cast<std::size_t>(index) >= m_elements->topLevel().size())
            return nullptr;
        return m_elements->interfaceOf(m_elements->topLevel()[static_cast<std::size_t>(index)]);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return m_elements ? indexAmong(*m_elements, m_elements->topLevel(), child) : -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        return m_elements ? childAtPoint(*m_elements, m_elements->topLevel(), x, y) : nullptr;
    }

private:
    QPointer<MarkdownElements> m_elements;
};

QAccessibleInterface *pageFactory(const QString &className, QObject *object)
{
    // A preview's page is a plain widget: it is known by its place.
    if (className != QLatin1String("QWidget") || !object || !object->isWidgetType())
        return nullptr;
    auto *preview = qobject_cast<QTextEdit *>(object->parent());
    if (!preview || preview->viewport() != object)
        return nullptr;
    auto *elements = preview->findChild<MarkdownElements *>(QString(), Qt::FindDirectChildrenOnly);
    return elements ? new PageAccessible(preview->viewport(), elements) : nullptr;
}

} // namespace

MarkdownElements::MarkdownElements(QTextEdit *preview, ChartObject *charts)
    : QObject(preview), m_preview(preview), m_charts(charts)
{
}

MarkdownElements::~MarkdownElements()
{
    forget();
}

void MarkdownElements::forget()
{
    for (const QAccessible::Id id : m_ids)
        if (id)
            QAccessible::deleteAccessibleInterface(id);
    m_ids.clear();
    m_elements.clear();
    m_topLevel.clear();
    m_built = false;
}

const std::vector<Element> &MarkdownElements::elements()
{
    build();
    return m_elements;
}

const std::vector<int> &MarkdownElements::topLevel()
{
    build();
    return m_topLevel;
}

QWidget *MarkdownElements::page() const
{
    return m_preview->viewport();
}

QAccessibleInterface *MarkdownElements::pageInterface() const
{
    return QAccessible::queryAccessibleInterface(page());
}

QAccessibleInterface *MarkdownElements::interfaceOf(int index)
{
    build();
    if (index < 0 || static_cast<std::size_t>(index) >= m_elements.size())
        return nullptr;
    QAccessible::Id &id = m_ids[static_cast<std::size_t>(index)];
    if (!id)
        id = QAccessible::registerAccessibleInterface(new ElementAccessible(this, index));
    return QAccessible::accessibleInterface(id);
}

void MarkdownElements::build()
{
    if (m_built)
        return;
    m_built = true;
    QTextFrame *root = m_preview->document()->rootFrame();
    for (auto it = root->begin(); !it.atEnd(); ++it) {
        if (auto *table = qobject_cast<QTextTable *>(it.currentFrame())) {
            addTable(table);
            continue;
        }
        const QTextBlock block = it.currentBlock();
        for (auto fragment = block.begin(); block.isValid() && !fragment.atEnd(); ++fragment) {
            const QTextCharFormat format = fragment.fragment().charFormat();
            if (format.objectType() == ChartObject::kFormatType && m_charts->chartOf(format))
                addChart(fragment.fragment().position(), format);
        }
    }
    m_ids.assign(m_elements.size(), 0);
}

int MarkdownElements::add(Element element)
{
    const int index = static_cast<int>(m_elements.size());
    if (element.parent < 0)
        m_topLevel.push_back(index);
    else
        m_elements[static_cast<std::size_t>(element.parent)].children.push_back(index);
    m_elements.push_back(std::move(element));
    return index;
}

void MarkdownElements::addTable(QTextTable *table)
{
    Element grid;
    grid.role = QAccessible::Table;
    grid.table = table;
    const int gridIndex = add(grid);
    for (int row = 0; row < table->rows(); ++row)
        for (int column = 0; column < table->columns(); ++column) {
            const QString text = cellText(table->cellAt(row, column));
            Element cell = grid;
            cell.role = row == 0 ? QAccessible::ColumnHeader : QAccessible::Cell;
            cell.name = row == 0 ? text : cellText(table->cellAt(0, column)) + QStringLiteral(": ") + text;
            cell.parent = gridIndex;
            cell.row = row;
            cell.column = column;
            add(cell);
        }
}

void MarkdownElements::addChart(int position, const QTextFormat &format)
{
    const auto &chart = *m_charts->chartOf(format);
    Element whole;
    whole.role = QAccessible::Chart;
    whole.position = position;
    whole.chart = format;
    Element title = whole;
    title.parent = add(whole);
    title.role = QAccessible::Heading;
    title.name = QString::fromStdString(chart.title);
    add(title);
    const QString unit = QString::fromStdString(chart.unit);
    for (std::size_t i = 0; i < chart.values.size(); ++i) {
        Element row = title;
        row.role = QAccessible::StaticText;
        row.name = QString::fromStdString(chart.values[i].label);
        row.value = ChartObject::valueText(chart.values[i].value) + QLatin1Char(' ') + unit;
        row.point = static_cast<int>(i);
        add(row);
    }
}

QRectF MarkdownElements::documentRect(const Element &element) const
{
    QTextDocument *document = m_preview->document();
    QAbstractTextDocumentLayout *layout = document->documentLayout();
    // A table's own bounding rectangle is off by its first cell's padding
    // and holds its margin: the grid is where its cells are.
    if (element.table && element.row < 0) {
        QRectF grid;
        for (int row = 0; row < element.table->rows(); ++row)
            for (int column = 0; column < element.table->columns(); ++column)
                grid |= cellRect(*layout, element.table->cellAt(row, column));
        return grid;
    }
    if (element.table)
        return cellRect(*layout, element.table->cellAt(element.row, element.column));
    const auto *chart = m_charts->chartOf(element.chart);
    if (element.position < 0 || !chart)
        return {};
    // The chart is the only thing on its line, drawn from the line's start.
    const QRectF line = layout->blockBoundingRect(document->findBlock(element.position));
    const QRectF whole(line.topLeft(), m_charts->intrinsicSize(document, element.position, element.chart));
    if (element.role == QAccessible::Chart)
        return whole;
    const ChartObject::Geometry geometry = m_charts->geometryOf(*chart, whole);
    if (element.point < 0)
        return geometry.title;
    return geometry.rows.at(static_cast<std::size_t>(element.point));
}

QRect MarkdownElements::screenRect(int index)
{
    build();
    if (index < 0 || static_cast<std::size_t>(index) >= m_elements.size())
        return {};
    const QPointF scrolled(m_preview->horizontalScrollBar()->value(), m_preview->verticalScrollBar()->value());
    const QRect rect = documentRect(m_elements[static_cast<std::size_t>(index)]).translated(-scrolled).toAlignedRect();
    return {page()->mapToGlobal(rect.topLeft()), rect.size()};
}

void installMarkdownAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(&pageFactory);
        return true;
    }();
    (void)installed;
}

} // namespace quillmere::task

#include "moc_MarkdownAccessibility.cpp"
