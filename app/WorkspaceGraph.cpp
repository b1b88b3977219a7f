#include "app/WorkspaceGraph.h"

#include "app/PhoneServices.h"
#include "companion-host/PhoneCompanion.h"
#include "model/AgentChat.h"
#include "model/QuillmereReviewMilestone.h"
#include "model/ReviewPrompt.h"
#include "model/TaskAssistant.h"
#include "platform/ondevice/LocalServerModel.h"
#include "service/ServiceEnvironment.h"

#include <qcoro/qcorotimer.h>

namespace quillmere {

namespace {

std::unique_ptr<QSettings> userSettings()
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quillmere"),
                                       QStringLiteral("Quillmere"));
}

QCoro::Task<> sleepOnTimer(std::chrono::milliseconds delay)
{
    co_await QCoro::sleepFor(delay);
}

// The phone host of the main profile, or of one on the development relay,
// starts at the service's first "ready", on this desktop's services made for
// it here; any other never starts and has none.
std::unique_ptr<PhoneCompanion> makePhoneHost(const QString &profile, bool useDefaults,
                                              std::optional<bool> developmentRelay, WorkspaceStore &store)
{
    const bool development = developmentRelay.value_or(DevelopmentRelayGate::isEnabled(profile));
    std::unique_ptr<PhoneServices> services;
    PhoneCompanion::Setup setup;
    if (useDefaults || development) {
        services = std::make_unique<PhoneServices>(profile, !useDefaults && development);
        setup = services->handedTo(std::move(setup));
    }
    auto phone = std::make_unique<PhoneCompanion>(profile, !useDefaults, development, std::move(setup));
    // They go with the host, after it.
    if (services)
        services.release()->setParent(phone.get());
    PhoneCompanion *host = phone.get();
    QObject::connect(&store, &WorkspaceStore::ready, host, [host, &store, useDefaults] {
        if (useDefaults || host->usesDevelopmentRelay())
            host->start(store.service());
    });
    return phone;
}

} // namespace

std::unique_ptr<WorkspaceModel> makeWorkspaceModel(const QString &profile, bool useDefaults, WorkspaceSetup setup)
{
    const WorkspaceStore::Sleep sleep = setup.sleep ? std::move(setup.sleep) : WorkspaceStore::Sleep(sleepOnTimer);
    WorkspaceModel::Parts parts;
    if (useDefaults)
        parts.defaults = setup.defaults ? std::move(setup.defaults) : userSettings();
    parts.store = std::make_unique<WorkspaceStore>(setup.service ? std::move(setup.service) : std::make_unique<Service>(),
                                                   sleep);
    WorkspaceStore &store = *parts.store;
    parts.window = std::make_unique<WindowState>(parts.defaults.get());
    parts.viewOptions = std::make_unique<BoardViewOptions>(parts.defaults.get());
    parts.drafts = std::make_unique<ConversationDrafts>(store.service());
    parts.onDeviceModel = setup.onDeviceModel ? std::move(setup.onDeviceModel)
                                              : std::shared_ptr<ondevice::OnDeviceModel>(ondevice::makeConfiguredModel());
    parts.agentChat = std::make_unique<AgentChat>(profile, store);
    parts.taskAssistant = std::make_unique<TaskAssistant>(profile, store, parts.onDeviceModel);
    std::unique_ptr<PhoneCompanion> phone = makePhoneHost(profile, useDefaults, setup.developmentRelay, store);
    parts.phoneCompanion = phone.get();
    parts.phoneCompanionObject = std::move(phone);
    parts.reviewMilestone = std::make_unique<QuillmereReviewMilestone>(parts.defaults.get());
    parts.reviewPrompt = std::make_unique<ReviewPrompt>(*parts.reviewMilestone, sleep);
    return std::make_unique<WorkspaceModel>(profile, std::move(parts));
}

} // namespace quillmere
