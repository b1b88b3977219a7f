#pragma once

#include "ui/sheets/SheetChrome.h"

namespace quillmere::sheets {
class SheetOverlay;
} // namespace quillmere::sheets

namespace quillmere::task {

// A sheet the details panel opens over the window on its own, beside the
// model's sheets: "Cancel", Escape and its title's close button put it away
// again without touching the model's sheet.
class PanelSheet : public sheets::SheetView
{
    Q_OBJECT

public:
    PanelSheet(quillmere::WorkspaceModel &model, int width, int margin, int spacing, QWidget *parent = nullptr);
    // Shows the sheet over the window that holds `from`.
    void present(QWidget *from);
    void putAway();
    // The sheet's scrolling column.
    QVBoxLayout *content() const { return column(); }
    // While not dismissible, Escape and Cancel leave the sheet up: what it
    // holds is in the middle of a write whose outcome it must still show.
    void setDismissible(bool dismissible) { m_dismissible = dismissible; }

signals:
    void closed();

protected:
    void cancel() override;

private:
    bool m_dismissible = true;
};

// The overlay of the window that holds `widget`, made when it has none yet.
sheets::SheetOverlay *windowOverlay(QWidget *widget);

} // namespace quillmere::task
