#pragma once

#include <QAccessible>
#include <QObject>
#include <QPointer>
#include <QTextFormat>
#include <QTextTable>

#include <vector>

class QTextEdit;

namespace quillmere::task {

class ChartObject;

// What a screen reader needs of a Markdown preview beyond the document's own
// text: each table cell named after its column ("Status: Done") with header
// cells marked as such, and each chart as its heading and one element per
// point carrying the value and unit. They hang below the preview's page (its
// viewport), in document order, built when first asked for.
class MarkdownElements : public QObject
{
    Q_OBJECT

public:
    struct Element
    {
        QAccessible::Role role = QAccessible::NoRole;
        QString name;
        QString value;
        int parent = -1; // -1: the page itself
        std::vector<int> children;
        // Where it is drawn: a table or one of its cells, or a chart, its
        // title (point -1) or one of its rows.
        QPointer<QTextTable> table;
        int row = -1;
        int column = -1;
        int position = -1;
        QTextFormat chart;
        int point = -1;
    };

    MarkdownElements(QTextEdit *preview, ChartObject *charts);
    ~MarkdownElements() override;

    // The document changed: the elements that stood for the old one go.
    void forget();

    const std::vector<Element> &elements();
    const std::vector<int> &topLevel();
    QAccessibleInterface *interfaceOf(int index);
    QAccessibleInterface *pageInterface() const;
    // On screen, like every accessible rectangle.
    QRect screenRect(int index);
    QWidget *page() const;

private:
    void build();
    int add(Element element);
    void addTable(QTextTable *table);
    void addChart(int position, const QTextFormat &format);
    QRectF documentRect(const Element &element) const;

    QTextEdit *m_preview;
    ChartObject *m_charts;
    bool m_built = false;
    std::vector<Element> m_elements;
    std::vector<int> m_topLevel;
    std::vector<QAccessible::Id> m_ids; // 0 until asked for
};

// The page of a preview answers for its elements; call before a preview is
// first queried.
void installMarkdownAccessibility();

} // namespace quillmere::task
