#pragma once

#include "pairwell/companion/PhoneAgent.h"
#include "ui/sheets/SheetChrome.h"

#include <cstdint>
#include <vector>

namespace quillmere::settings {
class ModelCatalogState;
} // namespace quillmere::settings

namespace quillmere::theme {

template <class T> class BoardDropdown;

} // namespace quillmere::theme

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace quillmere::settings {

// "Agent models": each agent's model choices, renamed, added, hidden or put
// back to the built-in list, saved as one complete set of overrides. Opens
// over the Settings sheet and loads each time; while it loads or saves it
// refuses Escape, "Cancel" and closing.
class AgentModelCatalogEditor : public sheets::SheetView
{
    Q_OBJECT

public:
    explicit AgentModelCatalogEditor(quillmere::WorkspaceModel &model, QWidget *parent = nullptr);

    quillmere::settings::ModelCatalogState &state() const { return *m_state; }
    theme::BoardDropdown<pairwell::PhoneAgent> *agentPicker() const { return m_agent; }
    QScrollArea *list() const { return m_list; }
    QPushButton *addButton() const { return m_add; }
    QPushButton *defaultsButton() const { return m_defaults; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *reloadButton() const { return m_reload; }
    theme::RoleLabel *errorLabel() const { return m_error; }
    // The display name and model ID fields of the shown rows, in order.
    std::vector<std::pair<QLineEdit *, QLineEdit *>> fields() const;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void refreshView();
    void rebuildRows();
    QWidget *makeRow(std::uint64_t id);

    quillmere::settings::ModelCatalogState *m_state;
    theme::BoardDropdown<pairwell::PhoneAgent> *m_agent;
    QScrollArea *m_list;
    QWidget *m_rowsHost;
    QVBoxLayout *m_rows;
    QPushButton *m_add;
    QPushButton *m_defaults;
    theme::RoleLabel *m_note;
    theme::RoleLabel *m_error;
    QPushButton *m_reload;
    QPushButton *m_save;
    QPushButton *m_cancel;
    std::vector<std::uint64_t> m_shownIds;
    bool m_loaded = false;
};

} // namespace quillmere::settings
