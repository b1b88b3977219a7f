#include "ui/task/MarkdownDocument.h"

#include "pairwell/markdown/InlineMarkdown.h"
#include "ui/task/ChartObject.h"
#include "ui/task/TaskControls.h"
#include "ui/theme/Icons.h"
#include "ui/theme/TextStyle.h"

#include <QAbstractTextDocumentLayout>
#include <QSet>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

namespace icons = quillmere::theme::icons;

namespace quillmere::task {

using namespace theme;

using Block = pairwell::MarkdownResultBlock;

namespace {

constexpr qreal kMarkerColumn = 20; // where the text of a bullet or check box starts

QColor mix(const QColor &under, const QColor &over, qreal amount)
{
    return QColor::fromRgbF(under.redF() + (over.redF() - under.redF()) * amount,
                            under.greenF() + (over.greenF() - under.greenF()) * amount,
                            under.blueF() + (over.blueF() - under.blueF()) * amount);
}

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}

class Writer
{
public:
    Writer(QTextDocument &document, const Palette &palette, bool linksEnabled, qreal spacing, ChartObject &charts)
        : m_document(document), m_cursor(&document), m_palette(palette), m_linksEnabled(linksEnabled),
          m_spacing(spacing), m_charts(charts)
    {
    }

    void write(const std::vector<Block> &blocks)
    {
        // One edit: the document scans its frames and lays out once, not
        // after every table and code box (quadratic on a long answer).
        m_cursor.beginEditBlock();
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            m_last = i + 1 == blocks.size();
            std::visit([this](const auto &content) { add(content); }, blocks[i].content);
        }
        if (m_reusable) // the empty block a frame or table leaves behind takes no room
            m_cursor.setBlockCharFormat(tinyFormat());
        m_cursor.endEditBlock();
    }

private:
    QTextDocument &m_document;
    QTextCursor m_cursor;
    Palette m_palette;
    bool m_linksEnabled;
    qreal m_spacing;
    ChartObject &m_charts;
    bool m_reusable = true;  // the cursor's block is empty and takes the next content
    QSet<QString> m_symbols; // check-box images already in the document
    bool m_last = false;

    QTextCharFormat tinyFormat() const
    {
        QTextCharFormat format;
        // It shows no text: one pixel high, not a size of the type scale.
        QFont font = textFont(TextStyle::body);
        font.setPixelSize(1);
        format.setFont(font);
        return format;
    }

    QTextCharFormat baseFormat() const
    {
        QTextCharFormat format;
        format.setFont(textFont(TextStyle::body));
        format.setForeground(m_palette.text());
        return format;
    }

    void startBlock(QTextBlockFormat format)
    {
        format.setBottomMargin(m_last ? 0 : m_spacing);
        if (m_reusable)
            m_cursor.setBlockFormat(format);
        else
            m_cursor.insertBlock(format, baseFormat());
        m_cursor.setBlockCharFormat(baseFormat());
        m_reusable = false;
    }

    void insertInline(QTextCursor &cursor, std::string_view text, const QTextCharFormat &base)
    {
        const auto spans = pairwell::parseInlineMarkdown(text);
        if (!spans) {
            cursor.insertText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), base);
            return;
        }
        for (const pairwell::InlineSpan &span : *spans) {
            QTextCharFormat format = base;
            if (span.style & pairwell::InlineSpan::emphasis)
                format.setFontItalic(true);
            if (span.style & pairwell::InlineSpan::strong)
                format.setFontWeight(QFont::Bold);
            if (span.style & pairwell::InlineSpan::strikethrough)
                format.setFontStrikeOut(true);
            if (span.style & pairwell::InlineSpan::code) {
                QFont mono = codeFont(TextStyle::body);
                mono.setPixelSize(qMax(1, base.font().pixelSize()));
                mono.setItalic(format.fontItalic());
                format.setFont(mono, QTextCharFormat::FontPropertiesSpecifiedOnly);
                format.setFontFamilies(mono.families());
                format.setBackground(withAlpha(m_palette.text(), 0.06));
            }
            if (span.link && m_linksEnabled) {
                format.setAnchor(true);
                format.setAnchorHref(QString::fromStdString(*span.link));
                format.setForeground(m_palette.actionAccent());
                format.setFontUnderline(true);
            }
            cursor.insertText(QString::fromStdString(span.text), format);
        }
    }

    void add(const Block::Text &text)
    {
        const LineLook look = lineLook(text.line);
        QTextBlockFormat block;
        QTextCharFormat heading = baseFormat();
        switch (look.kind) {
        case LineLook::heading1:
        case LineLook::heading2:
        case LineLook::heading3: {
            const TextStyle style = look.kind == LineLook::heading1   ? TextStyle::title2
                                    : look.kind == LineLook::heading2 ? TextStyle::title3
                                                                      : TextStyle::headline;
            heading.setFont(textFont(style, look.kind == LineLook::heading3 ? QFont::DemiBold : QFont::Bold));
            startBlock(block);
            m_cursor.insertText(QString::fromStdString(std::string(look.rest)), heading);
            return;
        }
        case LineLook::checkBox:
        case LineLook::bullet:
            block.setLeftMargin(kMarkerColumn);
            block.setTextIndent(-kMarkerColumn);
            startBlock(block);
            if (look.kind == LineLook::checkBox)
                insertCheckBox(look.checked);
            else
                m_cursor.insertText(QStringLiteral("•"), baseFormat());
            m_cursor.insertText(QStringLiteral("\t"), baseFormat());
            insertInline(m_cursor, look.rest, baseFormat());
            return;
        case LineLook::plain:
            startBlock(block);
            insertInline(m_cursor, look.rest, baseFormat());
            return;
        }
    }

    void insertCheckBox(bool checked)
    {
        const QString symbol = checked ? QStringLiteral("checkmark.square") : QStringLiteral("square");
        const QString name = QStringLiteral("symbol:%1").arg(symbol);
        const qreal side = icons::symbolSide(13);
        if (!m_symbols.contains(name)) {
            m_document.addResource(QTextDocument::ImageResource, QUrl(name),
                                   icons::symbolPixmap(symbol, 13, m_palette.text(), 2).toImage());
            m_symbols.insert(name);
        }
        QTextImageFormat image;
        image.setName(name);
        image.setWidth(side);
        image.setHeight(side);
        image.setVerticalAlignment(QTextCharFormat::AlignMiddle);
        m_cursor.insertImage(image);
    }

    QTextFrameFormat boxFormat() const
    {
        QTextFrameFormat frame;
        frame.setBorder(0);
        frame.setMargin(0);
        frame.setBottomMargin(m_last ? 0 : m_spacing);
        return frame;
    }

    void add(const Block::Code &code)
    {
        if (!m_reusable)
            m_cursor.insertBlock();
        QTextFrameFormat frame = boxFormat();
        frame.setPadding(12);
        frame.setBackground(withAlpha(m_palette.text(), 0.05));
        frame.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        m_cursor.insertFrame(frame);
        QTextCharFormat mono = baseFormat();
        mono.setFont(codeFont(TextStyle::body));
        m_cursor.insertText(QString::fromStdString(code.text), mono);
        endBox();
    }

    void endBox()
    {
        m_cursor.movePosition(QTextCursor::End);
        m_reusable = true;
    }

    QVector<QTextLength> columnWidths(const Block::Table &table) const
    {
        QVector<QTextLength> widths;
        const QFontMetricsF header(textFont(TextStyle::body, QFont::DemiBold));
        const QFontMetricsF body(textFont(TextStyle::body));
        for (std::size_t column = 0; column < table.header.size(); ++column) {
            qreal ideal = header.horizontalAdvance(QString::fromStdString(table.header[column]));
            for (const auto &row : table.rows)
                ideal = std::max(ideal, body.horizontalAdvance(QString::fromStdString(row[column])));
            widths.append(QTextLength(QTextLength::FixedLength, std::clamp<qreal>(std::ceil(ideal) + 21, 76, 240)));
        }
        return widths;
    }

    void add(const Block::Table &table)
    {
        if (!m_reusable)
            m_cursor.insertBlock();
        QTextTableFormat format;
        format.setBorder(1);
        format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        format.setBorderBrush(withAlpha(m_palette.text(), 0.15));
        format.setBorderCollapse(true);
        format.setCellSpacing(0);
        format.setCellPadding(0);
        format.setHeaderRowCount(1);
        format.setMargin(0);
        format.setBottomMargin(m_last ? 0 : m_spacing);
        format.setColumnWidthConstraints(columnWidths(table));
        const int columns = static_cast<int>(table.header.size());
        QTextTable *grid = m_cursor.insertTable(static_cast<int>(table.rows.size()) + 1, columns, format);
        for (int row = 0; row <= static_cast<int>(table.rows.size()); ++row)
            for (int column = 0; column < columns; ++column) {
                const auto &cells = row == 0 ? table.header : table.rows[static_cast<std::size_t>(row - 1)];
                writeCell(grid->cellAt(row, column), cells[static_cast<std::size_t>(column)],
                          table.alignment[static_cast<std::size_t>(column)], row == 0);
            }
        endBox();
    }

    void writeCell(QTextTableCell cell, const std::string &text, Block::ColumnAlignment alignment, bool header)
    {
        QTextTableCellFormat format;
        format.setLeftPadding(10);
        format.setRightPadding(10);
        format.setTopPadding(7);
        format.setBottomPadding(7);
        // Cells paint over the grid's tint, so the 1-point gaps between them read as lines.
        const QColor grid = mix(m_palette.card(), m_palette.text(), 0.12);
        const QColor fill = mix(grid, m_palette.canvas(), header ? 0.5 : 0.86);
        format.setBackground(fill);
        cell.setFormat(format);
        QTextCursor cursor = cell.firstCursorPosition();
        QTextBlockFormat block = cursor.blockFormat();
        block.setAlignment(alignment == Block::ColumnAlignment::center     ? Qt::AlignHCenter
                           : alignment == Block::ColumnAlignment::trailing ? Qt::AlignRight
                                                                           : Qt::AlignLeft);
        cursor.setBlockFormat(block);
        QTextCharFormat base = baseFormat();
        if (header)
            base.setFontWeight(QFont::DemiBold);
        insertInline(cursor, text, base);
    }

    void add(const Block::Chart &chart)
    {
        startBlock(QTextBlockFormat());
        m_cursor.insertText(QString(QChar::ObjectReplacementCharacter), m_charts.add(chart));
    }
};

} // namespace

LineLook lineLook(std::string_view line)
{
    if (line.starts_with("### "))
        return {LineLook::heading3, false, line.substr(4)};
    if (line.starts_with("## "))
        return {LineLook::heading2, false, line.substr(3)};
    if (line.starts_with("# "))
        return {LineLook::heading1, false, line.substr(2)};
    if (line.starts_with("- [ ] ") || line.starts_with("- [x] ") || line.starts_with("- [X] "))
        return {LineLook::checkBox, line[3] != ' ', line.substr(6)};
    if (line.starts_with("- ") || line.starts_with("* "))
        return {LineLook::bullet, false, line.substr(2)};
    return {LineLook::plain, false, line};
}

void writeMarkdownDocument(QTextDocument &document, const std::vector<Block> &blocks, const Palette &palette,
                           bool linksEnabled, qreal spacing, ChartObject &charts)
{
    // Shown, never edited: an undo history would only hold every rebuild.
    document.setUndoRedoEnabled(false);
    document.clear();
    charts.clear();
    charts.setPalette(palette);
    document.setDocumentMargin(0);
    document.setDefaultFont(textFont(TextStyle::body));
    // A marker's tab reaches the text column: stops count from the block's
    // margin, and a marker line starts one column to its left.
    QTextOption option = document.defaultTextOption();
    option.setTabStopDistance(kMarkerColumn);
    document.setDefaultTextOption(option);
    document.documentLayout()->registerHandler(ChartObject::kFormatType, &charts);
    Writer(document, palette, linksEnabled, spacing, charts).write(blocks);
}

} // namespace quillmere::task
