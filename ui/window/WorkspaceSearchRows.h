#pragma once

#include "ui/theme/TextStyle.h"
#include "ui/window/WindowRules.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

namespace quillmere::window {

// The sizes of the search sheet's result rows, in logical pixels.
struct SearchRowMetrics
{
    static constexpr int kMaxLines = 2; // of each text of a row
    static constexpr int kMinimumHeight = 34;
    static constexpr int kVerticalPadding = 6;
    static constexpr int kHorizontalPadding = 8;
    static constexpr int kSpacing = 10;     // between icon, texts and chevron
    static constexpr int kTextSpacing = 4;  // between a row's texts
    static constexpr int kIconWidth = 22;
    static constexpr qreal kIconSize = 13;
    static constexpr qreal kChevronSize = 11;
    static constexpr qreal kRadius = 8;
    static constexpr theme::TextStyle kPrimaryStyle = theme::TextStyle::body;
    static constexpr theme::TextStyle kCaptionStyle = theme::TextStyle::caption;
    static constexpr qreal kMarkOpacity = 0.18;
    static constexpr qreal kSelectedOutlineOpacity = 0.54;
};

// The sizes of the search sheet around its rows.
struct SearchSheetMetrics
{
    static constexpr int kWidth = 636;
    static constexpr int kPromptHeight = 220; // with no query
    static constexpr int kResultsHeight = 515;
    static constexpr int kPadding = 18;
    static constexpr int kSpacing = 12;
    static constexpr qreal kRadius = 16;
    static constexpr int kSearchSpacing = 7; // between the field and "Close"
    static constexpr int kFieldHeight = 38;
    static constexpr int kFieldPadding = 11;
    static constexpr int kFieldSpacing = 8;
    static constexpr qreal kGlassSize = 13;
    static constexpr int kChipHeight = 28;
    static constexpr int kChipSpacing = 5;
    static constexpr int kListTrailing = 4; // room for the scroll bar
    static constexpr int kListSpacing = 6;
    static constexpr theme::TextStyle kCaptionStyle = theme::TextStyle::caption;
    static constexpr int kHeadingTop = 6;
    static constexpr int kMorePadding = 5;
};

// One text of a result row: wrapped to at most two lines, the rest elided,
// with the first match of the query on the accent background.
class HitText : public QWidget
{
    Q_OBJECT

public:
    HitText(const QString &text, const QString &term, theme::TextStyle style, QFont::Weight weight, bool muted,
            QWidget *parent = nullptr);

    // The lines as shown at the current width.
    QStringList shownLines() const;
    const QString &text() const { return m_text; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Line
    {
        int start = 0; // in the text
        QString shown; // elided on the last line when more follows
    };
    std::vector<Line> lines(qreal width) const;

    QString m_text;
    std::optional<TextRange> m_mark;
    bool m_muted;
};

// A rounded card behind one hit; the selected one takes the selection shade.
class HitRow : public QWidget
{
    Q_OBJECT

public:
    HitRow(const quillmere::WorkspaceSearchHit &hit, const QString &term, QWidget *parent);

    const std::string &id() const { return m_id; }
    void setSelected(bool selected);
    std::function<void()> onClick;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::string m_id;
    bool m_selected = false;
};

} // namespace quillmere::window
