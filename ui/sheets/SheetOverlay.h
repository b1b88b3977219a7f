#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

namespace quillmere::sheets {
class SheetCard;
class SheetScrim;
} // namespace quillmere::sheets

namespace quillmere::theme {
struct Palette;
} // namespace quillmere::theme

namespace quillmere::sheets {

// A sheet that scrolls its own body above an action row it keeps in view,
// and takes Escape as its own Cancel: the overlay neither wraps it in a
// scroll view nor asks the owner to close it.
class SelfManagedSheet
{
public:
    // What "Cancel", Escape and the title's close button do.
    virtual void requestCancel() = 0;

protected:
    ~SelfManagedSheet() = default;
};

// Shows sheets inside a window, the way current GNOME apps show their
// dialogs: each sheet on a card over the dimmed window, bounded by it, the
// newest on top. A sheet can open another over itself. While any sheet is
// up the rest of the window (its content, menus and toolbar) is disabled,
// so the pointer, the keyboard focus and every shortcut stay with the top
// sheet; Tab cycles inside it.
//
// A card is as large as its sheet asks, within the window less a margin. A
// sheet taller than that scrolls: a `SelfManagedSheet` (a `SheetView`)
// scrolls its body and keeps its action row in view; any other sheet scrolls
// as a whole.
class SheetOverlay : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMargin = 20;
    static constexpr qreal kCornerRadius = 14;

    // The background of every sheet and its card, whatever the theme's card
    // colour.
    static QColor sheetBackground(const theme::Palette &palette);

    // Covers the whole of `frame`: the main window, or a view shown alone.
    explicit SheetOverlay(QWidget *frame);
    ~SheetOverlay() override;

    // The overlay a widget is shown in, if any.
    static SheetOverlay *of(const QWidget *widget);

    // Shows `sheet` over whatever is up, taking ownership, and moves the
    // focus into it.
    void push(QWidget *sheet);
    // Closes `sheet` and every sheet above it. They are deleted later, so a
    // sheet may dismiss itself from its own handlers.
    void dismiss(QWidget *sheet);
    void clear();

    bool isUp() const { return !m_cards.empty(); }
    int depth() const { return int(m_cards.size()); }
    QWidget *top() const;
    QWidget *base() const;
    // The sheet that holds `widget`; null outside every sheet.
    QWidget *sheetOf(const QWidget *widget) const;
    // Whether `sheet` was opened over another sheet.
    bool isOverAnother(const QWidget *sheet) const;

    // Escape: a `SelfManagedSheet` on top cancels as its own Cancel does; any other
    // sheet is offered to the owner through `dismissRequested`. False when
    // no sheet is up.
    bool escape();

signals:
    // The user asked to close a sheet that has no Cancel of its own.
    void dismissRequested(QWidget *sheet);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

private:
    friend class SheetCard;

    void closeFrom(SheetCard *bottom);
    void fit();
    void blockFrame(bool blocked);
    void focusTop(QWidget *preferred);

    QWidget *m_frame;
    std::vector<SheetCard *> m_cards;
    std::vector<SheetScrim *> m_scrims;
    std::vector<QPointer<QWidget>> m_blocked;
    QPointer<QWidget> m_focusBefore;
    bool m_fitting = false;
};

} // namespace quillmere::sheets
