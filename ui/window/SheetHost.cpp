#include "ui/window/SheetHost.h"

#include "model/WorkspaceModel.h"
#include "ui/chat/AgentChatView.h"
#include "ui/settings/AgentControls.h"
#include "ui/settings/ConnectionIntroduction.h"
#include "ui/settings/ConnectionSetup.h"
#include "ui/settings/SettingsView.h"
#include "ui/sheets/SendView.h"
#include "ui/sheets/SheetChrome.h"
#include "ui/sheets/SheetContent.h"
#include "ui/sheets/SheetOverlay.h"
#include "ui/task/tools/TaskConversationSource.h"
#include "ui/theme/Palette.h"
#include "ui/window/PageParts.h"
#include "ui/window/WorkspaceSearch.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere::window {

using namespace settings;

namespace {

QString sheetTitle(const WorkspaceSheet &sheet)
{
    using Plain = WorkspaceSheet::Plain;
    if (const auto *project = std::get_if<WorkspaceSheet::Project>(&sheet.value))
        return project->board ? QStringLiteral("Rename project") : QStringLiteral("New project");
    if (std::holds_alternative<WorkspaceSheet::ProjectFolder>(sheet.value))
        return QStringLiteral("Agent folder");
    if (std::holds_alternative<WorkspaceSheet::Task>(sheet.value))
        return QStringLiteral("New task");
    if (std::holds_alternative<WorkspaceSheet::Icon>(sheet.value))
        return QStringLiteral("Change icon");
    if (std::holds_alternative<WorkspaceSheet::PreviewSheet>(sheet.value))
        return QStringLiteral("Permanently delete tasks?");
    if (const auto *source = std::get_if<WorkspaceSheet::ConversationSource>(&sheet.value))
        return QString::fromStdString(source->task.title);
    switch (std::get<Plain>(sheet.value)) {
    case Plain::settings:
        return QStringLiteral("Settings");
    case Plain::connectionIntroduction:
    case Plain::connectionSetup:
        break; // shown by their own views
    case Plain::review:
        return QStringLiteral("Enjoying Quillmere?");
    case Plain::agentChat:
        return QStringLiteral("Ask my agent");
    case Plain::send:
        return QStringLiteral("Send to agent");
    case Plain::workspaceSearch:
        return QStringLiteral("Find in Quillmere");
    }
    return {};
}

} // namespace

SheetHost::SheetHost(WorkspaceModel &model, QWidget *frame, settings::SettingsServices services, QObject *parent)
    : QObject(parent), m_model(model), m_services(services), m_overlay(new sheets::SheetOverlay(frame))
{
    setObjectName(QStringLiteral("sheetHost"));
    connect(m_overlay, &sheets::SheetOverlay::dismissRequested, this, [this](QWidget *sheet) {
        // A disabled sheet is busy (Settings during a backup action) and
        // holds on to the window.
        if (sheet == m_content && sheet->isEnabled())
            reject();
    });
}

SheetHost::~SheetHost()
{
    delete m_overlay.data();
}

sheets::SheetOverlay *SheetHost::overlay() const
{
    return m_overlay.data();
}

void SheetHost::follow()
{
    if (m_following)
        return;
    m_following = true;
    const auto &sheet = m_model.window().sheet();
    const std::optional<std::string> id = sheet ? std::optional(sheet->id()) : std::nullopt;
    if (id != m_shownId) {
        if (m_shownId) {
            // Closed by the model: no user dismissal, so the staged send stays.
            m_overlay->clear();
            closed();
        }
        if (id)
            present();
    }
    m_following = false;
}

void SheetHost::present()
{
    const WorkspaceSheet sheet = *m_model.window().sheet();
    m_shownId = sheet.id();
    QWidget *content = sheets::makeSheetContent(m_model, sheet);
    if (auto *send = qobject_cast<sheets::SendView *>(content)) {
        send->setSetupSection(new AgentControls(m_model, /*settingUpSend*/ true));
    } else if (content) {
        // The sheets of the workspace sheets area.
    } else if (const auto *source = std::get_if<WorkspaceSheet::ConversationSource>(&sheet.value)) {
        content = new task::TaskConversationSource(m_model, *source);
    } else if (sheet.is(WorkspaceSheet::Plain::agentChat)) {
        content = new quillmere::chat::AgentChatView(m_model);
    } else if (sheet.is(WorkspaceSheet::Plain::workspaceSearch)) {
        content = new WorkspaceSearch(m_model);
    } else if (sheet.is(WorkspaceSheet::Plain::connectionIntroduction)) {
        content = new ConnectionIntroduction(m_model);
    } else if (sheet.is(WorkspaceSheet::Plain::connectionSetup)) {
        // The panel draws its own title, so the form leaves out its heading.
        content = new sheets::ConnectAgentPanel(m_model, new ConnectionSetup(m_model, false,
                                                                             {.copy = {},
                                                                              .copySecret = {},
                                                                              .chooseFolder = {},
                                                                              .chooseSaveFile = {},
                                                                              .launcher = m_services.launcher,
                                                                              .revealer = m_services.revealer}));
    } else if (sheet.is(WorkspaceSheet::Plain::settings)) {
        content = new SettingsView(m_model, m_services);
    } else {
        content = new QWidget;
        content->setMinimumSize(480, 220);
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(28, 28, 28, 24);
        column->addWidget(new DisplayTitle(sheetTitle(sheet), theme::TextStyle::sheetTitle, content));
        column->addStretch(1);
        auto *close = new QPushButton(QStringLiteral("Close"), content);
        connect(close, &QPushButton::clicked, this, &SheetHost::reject);
        column->addWidget(close, 0, Qt::AlignRight);
    }
    m_content = content;
    m_overlay->push(content);
}

void SheetHost::reject()
{
    if (!m_shownId)
        return;
    m_following = true;
    m_shownId.reset();
    m_overlay->clear();
    m_model.window().setSheet(std::nullopt);
    m_model.window().setPendingSend(std::nullopt);
    m_following = false;
    closed();
}

bool SheetHost::escape()
{
    return m_overlay && m_overlay->escape();
}

void SheetHost::closed()
{
    m_shownId.reset();
    m_content = nullptr;
    // Onboarding replayed from Settings starts once the sheet has gone.
    m_model.window().sheetDismissed();
}

} // namespace quillmere::window

#include "moc_SheetHost.cpp"
