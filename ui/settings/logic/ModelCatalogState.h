#pragma once

#include "service/records/SettingsRecords.h"
#include "ui/settings/logic/SectionState.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::settings {

// One row of the catalog editor. Its text stays exactly as typed; it is
// trimmed only to check and to save it.
struct EditableModel
{
    std::uint64_t id = 0; // identifies the row while the editor is open
    pairwell::PhoneAgent agent = pairwell::PhoneAgent::codex;
    std::string modelID;
    std::string title;

    friend bool operator==(const EditableModel &, const EditableModel &) = default;
};

// Save is enabled: no agent lists one trimmed model ID twice, and no row has
// a blank trimmed ID or title. No rows at all is valid.
bool valid(const std::vector<EditableModel> &rows);
// The complete set of overrides that turns the catalog's defaults into the
// rows: hidden defaults, the stored hidden choices that still apply (not of
// a reset agent, not a default, not added again), then every row that is
// not a default as it stands.
std::vector<ModelOverride> computeOverrides(const ModelCatalog &catalog, const std::vector<EditableModel> &rows,
                                            const std::set<pairwell::PhoneAgent> &resetAgents);
// The list's height for `shown` rows: 90 each, within 180 and 360.
int viewportHeight(std::size_t shown);

// The model catalog editor's state: the catalog it read, the working copy
// of every agent's rows, and the agents put back to their defaults.
class ModelCatalogState : public SectionState
{
    Q_OBJECT

public:
    explicit ModelCatalogState(WorkspaceModel &model, QObject *parent = nullptr);

    const std::optional<ModelCatalog> &catalog() const { return m_catalog; }
    const std::vector<EditableModel> &rows() const { return m_rows; }
    std::vector<EditableModel> shownRows() const;
    pairwell::PhoneAgent agent() const { return m_agent; }
    bool busy() const { return m_busy; }
    const std::optional<std::string> &error() const { return m_error; }
    const std::set<pairwell::PhoneAgent> &resetAgents() const { return m_reset; }
    bool canSave() const { return m_catalog && valid(m_rows); }

    void setAgent(pairwell::PhoneAgent agent);
    // A successful load replaces every row, which discards the edits.
    QCoro::Task<> load();
    // Appends an empty row of the shown agent; returns its id.
    std::uint64_t addModel();
    void hide(std::uint64_t row);
    void edit(std::uint64_t row, std::string modelID, std::string title);
    void useCurrentDefaults();
    // Sends the complete set; `saved` follows success.
    void save();

signals:
    void saved();

private:
    QCoro::Task<> saveAction(ModelCatalog catalog);
    EditableModel makeRow(const pairwell::AgentModelChoice &choice);

    WorkspaceModel &m_model;
    std::optional<ModelCatalog> m_catalog;
    std::vector<EditableModel> m_rows;
    pairwell::PhoneAgent m_agent = pairwell::PhoneAgent::codex;
    bool m_busy = false;
    std::optional<std::string> m_error;
    std::set<pairwell::PhoneAgent> m_reset;
    std::uint64_t m_nextId = 1;
};

} // namespace quillmere::settings
