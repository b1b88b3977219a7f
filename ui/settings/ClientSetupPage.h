#pragma once

#include "service/records/Agent.h"

#include <QString>
#include <QWidget>

#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

namespace quillmere::theme {
class RoleLabel;
} // namespace quillmere::theme

namespace quillmere::settings {

class ConnectionSetupState;

namespace setup {

// The pieces the connection setup, its client pages and the agent controls
// are built from.
QString text(std::string_view utf8);
theme::RoleLabel *selectable(theme::RoleLabel *label);
QVBoxLayout *columnOf(QWidget *widget, int spacing);
QHBoxLayout *rowOf(QWidget *widget = nullptr);
QPushButton *button(const QString &title, QWidget *parent);

} // namespace setup

// One agent client's page in the connection setup's instructions card: its
// numbered steps and buttons. The card adds the client's setup guide below.
class ClientSetupPage : public QWidget
{
    Q_OBJECT

public:
    // The buttons that show an agent's mark; the setup draws the marks in the theme's colours.
    const std::vector<std::pair<QPushButton *, quillmere::Agent>> &brandButtons() const { return m_brandButtons; }

signals:
    // `button` asked for a copy: it says so once the clipboard has the text.
    void copying(QPushButton *button);

protected:
    explicit ClientSetupPage(quillmere::settings::ConnectionSetupState &state);

    QVBoxLayout *column() const { return m_column; }
    // A numbered step of the instructions.
    theme::RoleLabel *step(const char *utf8);
    QPushButton *brandButton(quillmere::Agent agent, const QString &title);
    // A brand button that opens the agent's desktop application, shown only
    // where one is installed: Linux has none of the vendors' own.
    QPushButton *openButton(quillmere::Agent agent, const QString &title, std::string_view identifier);
    // A row of buttons at the leading edge.
    void addButtonRow(std::initializer_list<QPushButton *> buttons);
    void openApp(std::string_view identifier);

    quillmere::settings::ConnectionSetupState &m_state;

private:
    QVBoxLayout *m_column;
    std::vector<std::pair<QPushButton *, quillmere::Agent>> m_brandButtons;
};

} // namespace quillmere::settings
