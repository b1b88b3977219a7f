#pragma once

#include "service/records/Board.h"
#include "ui/sheets/SheetChrome.h"

#include <qcoro/qcorotask.h>

#include <optional>

class QLineEdit;
class QPushButton;

namespace quillmere::sheets {

// Creates a project (no board) or renames one.
class ProjectEditor : public SheetView
{
    Q_OBJECT

public:
    ProjectEditor(quillmere::WorkspaceModel &model, std::optional<quillmere::Board> board, QWidget *parent = nullptr);

    QLineEdit *nameField() const { return m_name; }
    QPushButton *saveButton() const { return m_save; }
    void save();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<> runSave();
    void updateEnabled();

    std::optional<quillmere::Board> m_board;
    QLineEdit *m_name;
    QPushButton *m_save;
};

} // namespace quillmere::sheets
