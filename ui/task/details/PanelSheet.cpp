#include "ui/task/details/PanelSheet.h"

#include "ui/sheets/SheetOverlay.h"

using quillmere::sheets::SheetOverlay;
using quillmere::sheets::SheetView;

namespace quillmere::task {

PanelSheet::PanelSheet(quillmere::WorkspaceModel &model, int width, int margin, int spacing, QWidget *parent)
    : SheetView(model, width, margin, spacing, parent)
{
}

void PanelSheet::present(QWidget *from)
{
    windowOverlay(from)->push(this);
}

void PanelSheet::putAway()
{
    if (SheetOverlay *overlay = SheetOverlay::of(this))
        overlay->dismiss(this);
    emit closed();
}

void PanelSheet::cancel()
{
    if (m_dismissible)
        putAway();
}

SheetOverlay *windowOverlay(QWidget *widget)
{
    QWidget *frame = widget->window();
    if (auto *overlay = frame->findChild<SheetOverlay *>(QString(), Qt::FindDirectChildrenOnly))
        return overlay;
    return new SheetOverlay(frame);
}

} // namespace quillmere::task

#include "moc_PanelSheet.cpp"
