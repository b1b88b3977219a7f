#pragma once

#include "ui/sheets/SheetChrome.h"

class AgentControls;
class ConnectionSetup;
class QPushButton;

// The Settings sheet. It holds the sections built so far, in the page's
// order: the task agent's heading with the connection guide, the agent
// controls, and the agent connection setup.
class SettingsView : public ScrollingSheet
{
    Q_OBJECT

public:
    explicit SettingsView(quillmere::WorkspaceModel &model, QWidget *parent = nullptr);

    QPushButton *guideButton() const { return m_guide; }
    AgentControls *agentControls() const { return m_agentControls; }
    ConnectionSetup *connectionSetup() const { return m_setup; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void updateIcons();

    QPushButton *m_guide;
    AgentControls *m_agentControls;
    ConnectionSetup *m_setup;
};
