#pragma once

#include "ui/settings/SettingsServices.h"

#include <QObject>
#include <QPointer>

#include <optional>
#include <string>

class QWidget;

namespace quillmere::sheets {
class SheetOverlay;
} // namespace quillmere::sheets

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::window {

// Shows the model's sheet inside the window, on a `SheetOverlay` over the
// whole of `frame` (the main window, menus and toolbar included): opens,
// replaces and closes it as the model's sheet changes, and owns the
// dismissal rules. The workspace sheets come from `makeSheetContent`; the
// workspace search, the settings and the connection sheets are made here;
// the sheets whose areas are still to come show their title. The settings
// and the connection setup use `services`.
class SheetHost : public QObject
{
    Q_OBJECT

public:
    SheetHost(quillmere::WorkspaceModel &model, QWidget *frame, settings::SettingsServices services = {},
              QObject *parent = nullptr);
    ~SheetHost() override;

    // Opens, replaces or closes the sheet to match the model's sheet.
    void follow();
    // The id of the sheet on show; none while closed.
    const std::optional<std::string> &shownId() const { return m_shownId; }
    QWidget *content() const { return m_content; }
    sheets::SheetOverlay *overlay() const;

    // The user dismissed the sheet (Escape or "Close" on a sheet without a
    // Cancel of its own): the sheet and then the staged send are cleared.
    void reject();
    // Escape for the top sheet; false when no sheet is up.
    bool escape();

private:
    void present();
    void closed();

    quillmere::WorkspaceModel &m_model;
    settings::SettingsServices m_services;
    QPointer<sheets::SheetOverlay> m_overlay;
    std::optional<std::string> m_shownId;
    QPointer<QWidget> m_content;
    bool m_following = false;
};

} // namespace quillmere::window
