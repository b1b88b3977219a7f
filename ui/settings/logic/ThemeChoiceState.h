#pragma once

#include "pairwell/theme/QuillmereTheme.h"
#include "ui/settings/logic/SectionState.h"

#include <optional>
#include <string>

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::settings {

// The appearance section's choice of the workspace's theme. One write at a
// time: a choice made while one is in flight is dropped, not queued. The
// choice shows at once and falls back to the stored theme when its write
// ends.
class ThemeChoiceState : public SectionState
{
    Q_OBJECT

public:
    explicit ThemeChoiceState(WorkspaceModel &model, QObject *parent = nullptr);

    const std::optional<pairwell::QuillmereTheme> &pendingTheme() const { return m_pending; }
    const std::optional<std::string> &themeError() const { return m_error; }

    // The pending choice, else the snapshot's stored theme.
    bool isChosen(pairwell::QuillmereTheme theme) const;
    // The "follow the system" toggle: on only while system is chosen.
    bool followsSystem() const { return isChosen(pairwell::QuillmereTheme::system); }

    void useTheme(pairwell::QuillmereTheme theme);
    // Turning the toggle off stores Native Light, whatever came before.
    void setFollowsSystem(bool on);

private:
    QCoro::Task<> write(pairwell::QuillmereTheme theme);

    WorkspaceModel &m_model;
    std::optional<pairwell::QuillmereTheme> m_pending;
    std::optional<std::string> m_error;
};

} // namespace quillmere::settings
