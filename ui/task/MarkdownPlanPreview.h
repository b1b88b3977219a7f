#pragma once

#include "pairwell/markdown/MarkdownResultBlock.h"

#include <QTextBrowser>

#include <vector>

namespace quillmere::task {

class ChartObject;
class MarkdownElements;

// Markdown shown as formatted blocks in one document: headings, lines with
// inline styles and links, bullets and check boxes, code, tables and bar
// charts. It sizes itself to its content, so it sits in an outer scroll area;
// a wide table scrolls sideways. Links open only when enabled, and only web
// and mail addresses.
class MarkdownPlanPreview : public QTextBrowser
{
    Q_OBJECT

public:
    explicit MarkdownPlanPreview(const QString &markdown, bool linksEnabled = true, qreal spacing = 12,
                                 QWidget *parent = nullptr);
    ~MarkdownPlanPreview() override;

    const QString &markdown() const { return m_markdown; }
    void setMarkdown(const QString &markdown);
    bool linksEnabled() const { return m_linksEnabled; }

    // Whether activating an address opens it.
    static bool opensAddress(const QUrl &url);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void linkOpened(const QUrl &url);

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void openLink(const QUrl &url);

    QString m_markdown;
    bool m_linksEnabled;
    qreal m_spacing;
    ChartObject *m_charts;
    MarkdownElements *m_elements;
    // Layout of a long document is the costly part: one height per width.
    mutable int m_measuredWidth = -1;
    mutable int m_measuredHeight = 0;
};

} // namespace quillmere::task
