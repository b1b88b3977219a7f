#pragma once

#include "ui/sheets/SheetChrome.h"

class QLabel;
class QPushButton;

namespace quillmere::settings {

// The short sheet that introduces connecting an agent through MCP and leads
// on to the connection setup. It changes nothing but the model's sheet.
class ConnectionIntroduction : public sheets::SheetView
{
    Q_OBJECT

public:
    explicit ConnectionIntroduction(quillmere::WorkspaceModel &model, QWidget *parent = nullptr);

    QPushButton *notNowButton() const { return m_notNow; }
    QPushButton *setUpButton() const { return m_setUp; }

protected:
    void updateLook() override;

private:
    void setUp();

    QLabel *m_title;
    QPushButton *m_notNow;
    QPushButton *m_setUp;
};

} // namespace quillmere::settings
