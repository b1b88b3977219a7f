#include "ui/window/SheetHost.h"

#include "model/WorkspaceModel.h"
#include "ui/settings/AgentControls.h"
#include "ui/settings/ConnectionIntroduction.h"
#include "ui/settings/ConnectionSetup.h"
#include "ui/settings/SettingsView.h"
#include "ui/sheets/SendView.h"
#include "ui/sheets/SheetChrome.h"
#include "ui/sheets/SheetContent.h"
#include "ui/theme/Palette.h"
#include "ui/window/PageParts.h"
#include "ui/window/WorkspaceSearch.h"

#include <QCloseEvent>
#include <QPushButton>
#include <QVBoxLayout>

using quillmere::WorkspaceModel;
using quillmere::WorkspaceSheet;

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

SheetHost::SheetHost(WorkspaceModel &model, QWidget *parent) : QDialog(parent), m_model(model)
{
    setObjectName(QStringLiteral("sheetHost"));
    setWindowModality(Qt::WindowModal);
    setModal(true);
    new QVBoxLayout(this);
    layout()->setContentsMargins(0, 0, 0, 0);
    // Sheets set their own sizes and grow as sections load or open; the
    // window follows them rather than clipping what arrives late.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void SheetHost::follow()
{
    if (m_following)
        return;
    m_following = true;
    const auto &sheet = m_model.sheet();
    const std::optional<std::string> id = sheet ? std::optional(sheet->id()) : std::nullopt;
    if (id != m_shownId) {
        if (m_shownId) {
            // Closed by the model: no user dismissal, so the staged send stays.
            hide();
            closed();
        }
        if (id)
            present();
    }
    m_following = false;
}

void SheetHost::present()
{
    const WorkspaceSheet sheet = *m_model.sheet();
    m_shownId = sheet.id();
    delete m_content;
    m_content = makeSheetContent(m_model, sheet, this);
    if (auto *send = qobject_cast<SendView *>(m_content)) {
        send->setSetupSection(new AgentControls(m_model, /*settingUpSend*/ true));
    } else if (m_content) {
        // The sheets of the workspace sheets area.
    } else if (sheet.is(WorkspaceSheet::Plain::workspaceSearch)) {
        m_content = new WorkspaceSearch(m_model, this);
    } else if (sheet.is(WorkspaceSheet::Plain::connectionIntroduction)) {
        m_content = new ConnectionIntroduction(m_model, this);
    } else if (sheet.is(WorkspaceSheet::Plain::connectionSetup)) {
        // The panel draws its own title, so the form leaves out its heading.
        m_content = new ConnectAgentPanel(m_model, new ConnectionSetup(m_model, false), this);
    } else if (sheet.is(WorkspaceSheet::Plain::settings)) {
        m_content = new SettingsView(m_model, this);
    } else {
        m_content = new QWidget(this);
        m_content->setMinimumSize(480, 220);
        auto *column = new QVBoxLayout(m_content);
        column->setContentsMargins(28, 28, 28, 24);
        column->addWidget(new DisplayTitle(sheetTitle(sheet), 27, m_content));
        column->addStretch(1);
        auto *close = new QPushButton(QStringLiteral("Close"), m_content);
        connect(close, &QPushButton::clicked, this, &SheetHost::reject);
        column->addWidget(close, 0, Qt::AlignRight);
    }
    layout()->addWidget(m_content);
    // Presenters write the palette again onto what they present.
    applyPalette(this, paletteOf(parentWidget()));
    adjustSize();
    open();
}

void SheetHost::closeEvent(QCloseEvent *event)
{
    // A sheet that is writing keeps its window until the write ends.
    if (SheetView *view = sheetViewOf(m_content); view && !view->canDismiss()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void SheetHost::reject()
{
    QDialog::reject();
    if (!m_shownId)
        return;
    m_following = true;
    m_shownId.reset();
    m_model.setSheet(std::nullopt);
    m_model.setPendingSend(std::nullopt);
    m_following = false;
    closed();
}

void SheetHost::closed()
{
    m_shownId.reset();
    // Onboarding replayed from Settings starts once the sheet has gone.
    m_model.sheetDismissed();
}
