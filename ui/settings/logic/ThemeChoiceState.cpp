#include "ui/settings/logic/ThemeChoiceState.h"

#include "model/WorkspaceModel.h"
#include "service/ServiceFailure.h"

#include <QPointer>

namespace quillmere::settings {

ThemeChoiceState::ThemeChoiceState(WorkspaceModel &model, QObject *parent) : SectionState(parent), m_model(model)
{
    connect(&model.store(), &WorkspaceStore::workspaceChanged, this, &SectionState::changed);
}

bool ThemeChoiceState::isChosen(pairwell::QuillmereTheme theme) const
{
    if (m_pending)
        return *m_pending == theme;
    const auto &workspace = m_model.store().workspace();
    return workspace && workspace->theme == theme;
}

void ThemeChoiceState::useTheme(pairwell::QuillmereTheme theme)
{
    if (m_pending)
        return;
    const auto &workspace = m_model.store().workspace();
    if (workspace && workspace->theme == theme)
        return;
    m_pending = theme;
    m_error.reset();
    emit changed();
    write(theme);
}

void ThemeChoiceState::setFollowsSystem(bool on)
{
    useTheme(on ? pairwell::QuillmereTheme::system : pairwell::QuillmereTheme::light);
}

QCoro::Task<> ThemeChoiceState::write(pairwell::QuillmereTheme theme)
{
    // The write outlives the sheet: its theme still takes effect when the
    // Settings sheet closes meanwhile; only this state goes with it.
    QPointer<ThemeChoiceState> self(this);
    WorkspaceModel *model = &m_model;
    std::optional<std::string> failure;
    try {
        json::Value values{{"theme", std::string(pairwell::json::textOf(theme))}};
        co_await model->store().preferences(std::move(values));
    } catch (...) {
        failure = describeFailure(std::current_exception());
    }
    if (!self)
        co_return;
    self->m_pending.reset();
    self->m_error = std::move(failure);
    emit self->changed();
}

} // namespace quillmere::settings

#include "moc_ThemeChoiceState.cpp"
