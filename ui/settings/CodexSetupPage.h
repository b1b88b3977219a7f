#pragma once

#include "service/records/AgentSetupRecords.h"
#include "ui/settings/ClientSetupPage.h"

#include <string>
#include <vector>

namespace quillmere::settings {

// Codex: the STDIO server's fields, each with its Copy button, for the
// server its settings add.
class CodexSetupPage : public ClientSetupPage
{
    Q_OBJECT

public:
    explicit CodexSetupPage(quillmere::settings::ConnectionSetupState &state);

    QWidget *fieldRow(const std::string &id) const;
    // Rebuilds the rows when the state's fields changed.
    void updateFields();

private:
    QWidget *m_fields;
    QVBoxLayout *m_fieldsLayout;
    std::vector<quillmere::SetupField> m_shownFields;
};

} // namespace quillmere::settings
