#include "ui/task/details/PanelSheet.h"

#include "ui/sheets/SheetOverlay.h"

namespace quillmere::task {

PanelSheet::PanelSheet(quillmere::WorkspaceModel &model, int width, int margin, int spacing, QWidget *parent)
    : sheets::SheetView(model, width, margin, spacing, parent)
{
}

void PanelSheet::present(QWidget *from)
{
    windowOverlay(from)->push(this);
}

void PanelSheet::putAway()
{
    if (sheets::SheetOverlay *overlay = sheets::SheetOverlay::of(this))
        overlay->dismiss(this);
    emit closed();
}

void PanelSheet::cancel()
{
    if (m_dismissible)
        putAway();
}

sheets::SheetOverlay *windowOverlay(QWidget *widget)
{
    QWidget *frame = widget->window();
    if (auto *overlay = frame->findChild<sheets::SheetOverlay *>(QString(), Qt::FindDirectChildrenOnly))
        return overlay;
    return new sheets::SheetOverlay(frame);
}

} // namespace quillmere::task

#include "moc_PanelSheet.cpp"
