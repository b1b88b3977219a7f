#pragma once

#include "ui/board/logic/BoardDrag.h"

#include <QPixmap>
#include <QWidget>

#include <optional>

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::board {

// The dragged card under the pointer, drawn over the whole page. It never
// takes the pointer: the column's gesture keeps receiving it.
class LiftedCardLayer : public QWidget
{
public:
    LiftedCardLayer(WorkspaceModel &model, BoardDrag &drag, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void render(const BoardDrag::LiftedCard &lifted);
    QRect cardArea() const;

    WorkspaceModel &m_model;
    BoardDrag &m_drag;
    QPixmap m_picture;
    std::optional<qreal> m_cardHeight;
    QRect m_painted;
};

} // namespace quillmere::board
