#include "ui/sheets/ProjectFolderEditor.h"

#include "model/WorkspaceModel.h"
#include "service/records/ProjectFolder.h"
#include "ui/theme/FileDialogs.h"
#include "ui/theme/Glass.h"
#include "ui/theme/Icons.h"
#include "ui/theme/core/ShownText.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace FilePurpose = quillmere::theme::FilePurpose;
namespace icons = quillmere::theme::icons;

namespace quillmere::sheets {

using namespace theme;

namespace {

RoleLabel *selectable(RoleLabel *label)
{
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

ProjectFolderEditor::ProjectFolderEditor(WorkspaceModel &model, Board board, QWidget *parent)
    : SheetView(model, 620, 24, 18, parent), m_board(std::move(board)),
      m_label(new RoleLabel(QString(), TextStyle::headline, RoleLabel::Role::text, nullptr)),
      m_detail(selectable(new RoleLabel(QString(), TextStyle::callout, RoleLabel::Role::muted))),
      m_globalPath(selectable(new RoleLabel(QString(), TextStyle::caption, RoleLabel::Role::muted))),
      m_useGlobal(new QPushButton(QStringLiteral("Use global folder"), body())),
      m_save(new QPushButton(QStringLiteral("Save"), body()))
{
    setObjectName(QStringLiteral("projectFolderEditor"));
    auto *header = new QHBoxLayout;
    auto *title = new QLabel(QStringLiteral("Project agent folder"), body());
    title->setFont(paletteOf(this).display(TextStyle::sheetTitle, QFont::DemiBold));
    title->setAccessibleName(title->text());
    header->addWidget(title, 0, Qt::AlignVCenter);
    header->addStretch(1);
    QPushButton *cancel = makeCancelButton();
    cancel->setMinimumWidth(72);
    header->addWidget(cancel, 0, Qt::AlignVCenter);
    column()->addLayout(header);

    auto *name = new RoleLabel(shownText(m_board.name), TextStyle::headline, RoleLabel::Role::text, body());
    name->setTextFormat(Qt::PlainText);
    column()->addWidget(name);
    column()->addWidget(new RoleLabel(
        QStringLiteral("New agent sessions for this project use this folder, including tasks sent from phone and "
                       "tablet. Existing conversations keep their original folder."),
        TextStyle::body, RoleLabel::Role::muted, body()));

    auto *box = new SurfaceFrame(12, body());
    box->setObjectName(QStringLiteral("projectFolderBox"));
    auto *boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(16, 16, 16, 16);
    boxColumn->setSpacing(10);
    auto *labelRow = new QHBoxLayout;
    m_folderSymbol = new QLabel(box);
    labelRow->addWidget(m_folderSymbol);
    m_label->setParent(box);
    m_label->setObjectName(QStringLiteral("projectFolderLabel"));
    labelRow->addWidget(m_label, 1);
    boxColumn->addLayout(labelRow);
    m_detail->setParent(box);
    m_detail->setObjectName(QStringLiteral("projectFolderDetail"));
    boxColumn->addWidget(m_detail);
    m_globalPath->setParent(box);
    m_globalPath->setObjectName(QStringLiteral("projectFolderGlobalPath"));
    boxColumn->addWidget(m_globalPath);
    column()->addWidget(box);

    auto *choose = new QPushButton(QStringLiteral("Choose project folder\u2026"), body());
    m_choose = choose;
    choose->setObjectName(QStringLiteral("projectFolderChoose"));
    choose->setAutoDefault(false);
    m_useGlobal->setObjectName(QStringLiteral("projectFolderUseGlobal"));
    m_useGlobal->setAutoDefault(false);
    auto *actions = new QHBoxLayout;
    actions->addWidget(choose);
    actions->addWidget(m_useGlobal);
    actions->addStretch(1);
    column()->addLayout(actions);
    column()->addWidget(new RoleLabel(
        QStringLiteral("You can create a folder in the picker or choose one on an external drive. If a custom folder "
                       "is unavailable, sending waits for you to reconnect or change it."),
        TextStyle::caption, RoleLabel::Role::muted, body()));

    m_save->setObjectName(QStringLiteral("projectFolderSave"));
    m_save->setMinimumWidth(72);
    glassPrimary(m_save, false);
    buttonRow(nullptr, m_save);

    connect(choose, &QPushButton::clicked, this, &ProjectFolderEditor::chooseFolder);
    connect(m_useGlobal, &QPushButton::clicked, this, [this] { setFolder({}); });
    connect(m_save, &QPushButton::clicked, this, &ProjectFolderEditor::save);
    updateLook();
    updateBox();
    load();
}

void ProjectFolderEditor::updateLook()
{
    const QColor text = paletteOf(this).text();
    m_folderSymbol->setPixmap(icons::symbolPixmap(QStringLiteral("folder"), 13, text, 2, QFont::DemiBold));
    m_choose->setIcon(QIcon(icons::symbolPixmap(QStringLiteral("folder.badge.plus"), 13, text, 2)));
}

void ProjectFolderEditor::setFolder(std::string folder)
{
    m_folder = std::move(folder);
    updateBox();
}

void ProjectFolderEditor::updateBox()
{
    const sheets::FolderBox box = sheets::folderBox(m_folder, m_saved);
    m_label->setText(shownText(box.label));
    m_detail->setText(shownText(box.detail));
    m_globalPath->setText(shownText(box.globalPath.value_or(std::string())));
    m_globalPath->setVisible(box.globalPath.has_value());
    m_useGlobal->setEnabled(!m_folder.empty());
    m_save->setEnabled(sheets::canSaveFolder(m_saved, m_folder));
}

QCoro::Task<> ProjectFolderEditor::load()
{
    QPointer<ProjectFolderEditor> self(this);
    auto request = ops::getProjectFolder(m_board.id);
    try {
        const ProjectFolder record = co_await m_model.send(std::move(request));
        if (!self)
            co_return;
        self->m_saved =
            sheets::LoadedFolder{.workingFolder = record.workingFolder, .effectiveFolder = record.effectiveFolder};
        self->m_savedRevision = record.revision;
        // A folder picked before the load finished gives way to the record.
        self->setFolder(record.workingFolder);
    } catch (...) {
        if (self)
            self->setError(describeFailure(std::current_exception()));
    }
}

void ProjectFolderEditor::chooseFolder()
{
    if (isBusy())
        return;
    setBusy(true);
    auto *picker = fileDialog(
        this, QStringLiteral("Choose or create the agent folder for ") + QString::fromStdString(m_board.name),
        FilePurpose::agentFolder);
    picker->setObjectName(QStringLiteral("projectFolderPicker"));
    picker->setAttribute(Qt::WA_DeleteOnClose);
    picker->setFileMode(QFileDialog::Directory);
    picker->setOption(QFileDialog::ShowDirsOnly, true);
    picker->setLabelText(QFileDialog::Accept, QStringLiteral("Use this folder"));
    connect(picker, &QFileDialog::fileSelected, this, [this](const QString &path) { pickerFinished(path); });
    connect(picker, &QFileDialog::rejected, this, [this] { pickerFinished(std::nullopt); });
    m_picker = picker;
    picker->open();
}

void ProjectFolderEditor::pickerFinished(const std::optional<QString> &path)
{
    if (path)
        setFolder(path->toStdString());
    setBusy(false);
}

void ProjectFolderEditor::save()
{
    if (isBusy() || !m_saved)
        return;
    setBusy(true);
    runSave();
}

QCoro::Task<> ProjectFolderEditor::runSave()
{
    // After a conflict the same revision goes again: the record is read
    // afresh only when the sheet opens again.
    return sendThenClose(ops::setProjectFolder(m_board.id, m_savedRevision, m_folder));
}

} // namespace quillmere::sheets

#include "moc_ProjectFolderEditor.cpp"
