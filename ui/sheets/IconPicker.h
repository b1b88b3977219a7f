#pragma once

#include "service/records/Board.h"
#include "ui/sheets/SheetChrome.h"
#include "ui/sheets/logic/IconChoices.h"

#include <QAbstractButton>
#include <qcoro/qcorotask.h>

#include <vector>

class QPushButton;

namespace quillmere::sheets {

// One tile of the icon grid: the project icon of its key on a small card,
// filled with the selection shade while chosen.
class IconTile : public QAbstractButton
{
    Q_OBJECT

public:
    IconTile(quillmere::sheets::IconKey key, QWidget *parent = nullptr);

    const quillmere::sheets::IconKey &key() const { return m_key; }
    QSize sizeHint() const override { return {36, 33}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    quillmere::sheets::IconKey m_key;
};

// Chooses a project's icon; nothing is written until "Save icon".
class IconPicker : public SheetView
{
    Q_OBJECT

public:
    IconPicker(quillmere::WorkspaceModel &model, quillmere::Board board, QWidget *parent = nullptr);

    const quillmere::sheets::IconKey &selected() const { return m_selected; }
    void choose(const quillmere::sheets::IconKey &key);
    IconTile *tile(const quillmere::sheets::IconKey &key) const;
    QPushButton *saveButton() const { return m_save; }
    void save();

private:
    QCoro::Task<> runSave();

    quillmere::Board m_board;
    quillmere::sheets::IconKey m_selected;
    std::vector<IconTile *> m_tiles;
    QPushButton *m_save;
};

} // namespace quillmere::sheets
