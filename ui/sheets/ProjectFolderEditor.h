#pragma once

#include "service/records/Board.h"
#include "ui/sheets/SheetChrome.h"
#include "ui/sheets/logic/ProjectTexts.h"

#include <QFileDialog>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <optional>
#include <string>
class QLabel;
class QPushButton;

namespace quillmere::sheets {

// Shows which agent folder a project's new runs start in, and sets the
// project's own folder or returns it to the global one.
class ProjectFolderEditor : public SheetView
{
    Q_OBJECT

public:
    ProjectFolderEditor(quillmere::WorkspaceModel &model, quillmere::Board board, QWidget *parent = nullptr);

    const std::string &folder() const { return m_folder; }
    bool isLoaded() const { return m_saved.has_value(); }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *useGlobalButton() const { return m_useGlobal; }
    // The open folder picker, while one is open.
    QFileDialog *picker() const { return m_picker; }

    void chooseFolder();
    void save();

protected:
    void updateLook() override;

private:
    QCoro::Task<> load();
    QCoro::Task<> runSave();
    void pickerFinished(const std::optional<QString> &path);
    void setFolder(std::string folder);
    void updateBox();

    quillmere::Board m_board;
    std::optional<quillmere::sheets::LoadedFolder> m_saved;
    std::int64_t m_savedRevision = 0;
    std::string m_folder;
    QPointer<QFileDialog> m_picker;
    QLabel *m_folderSymbol = nullptr;
    QPushButton *m_choose = nullptr;
    theme::RoleLabel *m_label;
    theme::RoleLabel *m_detail;
    theme::RoleLabel *m_globalPath;
    QPushButton *m_useGlobal;
    QPushButton *m_save;
};

} // namespace quillmere::sheets
