#pragma once

// The dashboard's painted pieces: the flow bar, the project table, the
// attention tiles and the legend items.

#include "service/records/Board.h"
#include "ui/dashboard/logic/DashboardFigures.h"
#include "ui/theme/Palette.h"

#include <QAbstractButton>
#include <QWidget>

#include <vector>

namespace quillmere::dashboard {

QColor bucketColor(ProgressBucket bucket, const theme::Palette &palette);
// A whole number with the locale's grouping ("1,234").
QString groupedCount(int count);

// The stacked bar of progress counts. In the full mode the urgent segment
// is a button that asks for the urgent list.
class FlowBar : public QWidget
{
    Q_OBJECT

public:
    explicit FlowBar(bool compact, QWidget *parent = nullptr);

    void setCounts(const ProgressCounts &counts);
    const ProgressCounts &counts() const { return m_counts; }
    std::vector<FlowSegment> segments() const;

    QSize sizeHint() const override;

signals:
    void urgentPressed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    bool overUrgent(QPointF at) const;

    bool m_compact;
    ProgressCounts m_counts{};
};

// The project table: a header and one row per project, painted, at least
// 682 wide; a click on a project's name opens its board. From the keyboard
// the table takes focus, Up and Down move its current row and Return or
// Space opens it; each row's project is also an accessible button.
class ProjectTable : public QWidget
{
    Q_OBJECT

public:
    // The narrowest the table gets, wider where the font draws a header
    // wider than its column's width.
    static constexpr int kMinimumWidth = 682;

    struct Row
    {
        Board project;
        ProgressCounts counts{};
        int tasks = 0;
    };

    explicit ProjectTable(QWidget *parent = nullptr);

    void setRows(std::vector<Row> rows);
    const std::vector<Row> &rows() const { return m_rows; }
    // The texts of a row's cells, left to right, as they are drawn.
    QStringList cellTexts(std::size_t row) const;
    // The header's texts as drawn, each elided to its cell.
    QStringList shownHeaders() const;
    // The project button's area of a row.
    QRect projectRect(std::size_t row) const;
    // The row the keyboard opens, -1 with no rows.
    int currentRow() const { return m_current; }
    // The accessible buttons over the rows' projects, in row order.
    const std::vector<QAbstractButton *> &rowButtons() const { return m_buttons; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void projectPressed(const std::string &id);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    std::vector<QRect> cells(int top, int height) const;
    QRect rowRect(std::size_t row) const;
    void setCurrentRow(int row);
    void placeButtons();

    std::vector<Row> m_rows;
    std::vector<QAbstractButton *> m_buttons;
    int m_current = -1;
};

// One attention tile: its count and title, side by side when they fit,
// else stacked; the current tile is lifted and barred.
class AttentionTile : public QAbstractButton
{
    Q_OBJECT

public:
    AttentionTile(Attention filter, QWidget *parent = nullptr);

    Attention filter() const { return m_filter; }
    void setState(int count, bool current);
    int count() const { return m_count; }
    bool isCurrent() const { return m_current; }
    // Whether count and title share a line at the tile's width.
    bool sideBySide() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Attention m_filter;
    int m_count = 0;
    bool m_current = false;
};

// A legend item of the flow bar: the bucket's swatch, title and count. The
// urgent and done items are buttons; the others take no clicks.
class LegendItem : public QAbstractButton
{
    Q_OBJECT

public:
    LegendItem(ProgressBucket bucket, QWidget *parent = nullptr);

    ProgressBucket bucket() const { return m_bucket; }
    void setCount(int count);
    int count() const { return m_count; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ProgressBucket m_bucket;
    int m_count = 0;
};

} // namespace quillmere::dashboard
