#pragma once

#include "service/records/Agent.h"
#include "ui/theme/core/DropdownState.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace quillmere::theme {

class DropdownPopup;

// The app's own pop-up picker: a trigger showing the current value and, below
// it, a list of choices driven by pointer or keyboard. BoardDropdown<T> is the
// typed control; this base draws and handles events over row indices.
class BoardDropdownBase : public QWidget
{
    Q_OBJECT

public:
    struct Row
    {
        QString label;
        std::optional<quillmere::Agent> agent;
        bool selected = false;
    };

    void setTitle(const QString &title);
    void setSymbol(const QString &symbol);
    void setCompact(bool compact);
    void setSymbolColor(const std::optional<QColor> &color);

    bool isOpen() const { return m_state.isOpen(); }
    const DropdownState &state() const { return m_state; }
    const std::vector<Row> &rows() const { return m_rows; }
    // The open list, for tests and accessibility; null while closed.
    QWidget *popup() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The width at which every choice's label shows whole.
    int widestWidth() const;

    // Where the open list goes, in global coordinates: below the trigger,
    // flush with its leading edge; moved left to stay on the screen, and
    // above the trigger when there is no room below.
    static constexpr int kPopupGap = 4;
    static QPoint popupPosition(const QRect &trigger, const QSize &list, const QRect &screen);

signals:
    // The selection changed, by a pick in the list or by the setter.
    void selectionChanged();
    // A row was picked in the list, the selected one too: owners that write
    // every pick back, even an unchanged one, follow this.
    void chosen();

protected:
    explicit BoardDropdownBase(QWidget *parent);

    void setRows(std::vector<Row> rows, const QString &valueLabel, std::optional<quillmere::Agent> valueAgent);
    virtual void chooseRow(int index) = 0;

    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    friend class DropdownPopup;
    friend class DropdownRows;

    bool isActive() const;
    void toggle();
    void popupClosed();
    void choose(int index);
    void updateAccessibility();

    QString m_title;
    QString m_symbol;
    bool m_compact = false;
    std::optional<QColor> m_symbolColor;
    std::vector<Row> m_rows;
    QString m_valueLabel;
    std::optional<quillmere::Agent> m_valueAgent;
    DropdownState m_state;
    bool m_triggerHovered = false;
    QPointer<DropdownPopup> m_popup;
};

// One two-way bound value picked from `choices`. Rows are identified by
// index, so equal choices are separate rows; a selection not among the
// choices still shows its own label.
template <class T> class BoardDropdown : public BoardDropdownBase
{
public:
    using Label = std::function<QString(const T &)>;
    using AgentBrand = std::function<quillmere::Agent(const T &)>;

    BoardDropdown(const QString &title, const QString &symbol, std::vector<T> choices, T selection, Label label,
                  QWidget *parent = nullptr)
        : BoardDropdownBase(parent), m_choices(std::move(choices)), m_selection(std::move(selection)),
          m_label(std::move(label))
    {
        setTitle(title);
        setSymbol(symbol);
        refresh();
    }

    const T &selection() const { return m_selection; }
    void setSelection(const T &selection)
    {
        if (selection == m_selection)
            return;
        m_selection = selection;
        refresh();
        emit selectionChanged();
    }

    const std::vector<T> &choices() const { return m_choices; }
    void setChoices(std::vector<T> choices)
    {
        m_choices = std::move(choices);
        refresh();
    }

    // When set, icons are the agents' marks instead of the symbol.
    void setAgentBrand(AgentBrand brand)
    {
        m_brand = std::move(brand);
        refresh();
    }

protected:
    void chooseRow(int index) override { setSelection(m_choices[static_cast<std::size_t>(index)]); }

private:
    void refresh()
    {
        std::vector<Row> rows;
        rows.reserve(m_choices.size());
        for (const T &choice : m_choices)
            rows.push_back({.label = m_label(choice),
                            .agent = m_brand ? std::optional(m_brand(choice)) : std::nullopt,
                            .selected = choice == m_selection});
        setRows(std::move(rows), m_label(m_selection), m_brand ? std::optional(m_brand(m_selection)) : std::nullopt);
    }

    std::vector<T> m_choices;
    T m_selection;
    Label m_label;
    AgentBrand m_brand;
};

} // namespace quillmere::theme
