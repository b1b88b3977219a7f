#pragma once

#include <QFrame>
#include <QPushButton>

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::settings {
class AgentLimitsState;
} // namespace quillmere::settings

class QVBoxLayout;

namespace quillmere::settings {

// The popover of the subscription limits: each agent's usage windows, in
// the fixed order Claude, Codex, Gemini, refreshed each time it opens.
class AgentLimitsPopup : public QFrame
{
    Q_OBJECT

public:
    AgentLimitsPopup(quillmere::settings::AgentLimitsState &state, QWidget *parent);

    QPushButton *refreshButton() const { return m_refresh; }

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();

    quillmere::settings::AgentLimitsState &m_state;
    QPushButton *m_refresh;
    QWidget *m_rows = nullptr;
    QVBoxLayout *m_stack;
};

// "Subscription limits…": opens the limits popover under itself. The last
// report stays for as long as the button lives.
class AgentUsageLimitsButton : public QPushButton
{
    Q_OBJECT

public:
    explicit AgentUsageLimitsButton(quillmere::WorkspaceModel &model, QWidget *parent = nullptr);

    quillmere::settings::AgentLimitsState &state() const { return *m_state; }
    AgentLimitsPopup *popup() const { return m_popup; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void open();

    quillmere::settings::AgentLimitsState *m_state;
    AgentLimitsPopup *m_popup = nullptr;
};

} // namespace quillmere::settings
