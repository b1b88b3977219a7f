#pragma once

#include "service/records/Workspace.h"
#include "ui/board/logic/RunChips.h"
#include "ui/theme/Palette.h"

#include <QFont>
#include <QString>
#include <QStringList>

#include <optional>

class QPainter;

namespace quillmere::board {

// The board card of one task, painted rather than built from widgets so a
// column of thousands of tasks costs only the cards on show. Layout is done
// once per card and width; painting reads only the layout and the live
// state (selection, hover, the indicator's clock).
class TaskCardPainter
{
public:
    struct Inputs
    {
        const quillmere::WorkItem *item = nullptr;
        const quillmere::AgentRun *run = nullptr; // the task's assigned run
        // Who worked on the task, named in the footer: the agent of its
        // newest run, assigned or not (a finished task keeps its agent).
        std::optional<quillmere::Agent> worker;
        bool includeProject = false;
        QString projectName;
        QString todayKey;
    };

    struct State
    {
        bool selected = false;
        bool hovered = false;
        std::optional<double> time;  // moves a working run's gleam
        bool indicatorMoves = false; // and sways its indicator: only while the window is the active one
    };

    // Everything a paint needs, measured for one width.
    struct Layout
    {
        qreal width = 0;
        qreal height = 0;
        bool bug = false;
        quillmere::Priority priority = quillmere::Priority::none;
        QString taskKey;
        QStringList title;
        QStringList notes;
        QString project; // empty: no project row
        QString due;              // elided to leave room for who works on the task
        bool duePressing = false;
        std::optional<quillmere::Agent> agent;
        QString worker;           // the agent's name, or "Manual"
        QString created;
        qint64 comments = 0;
        qint64 images = 0;
        std::optional<quillmere::AgentRun> run; // shown in the activity row when it does not need the user
        bool showsRunStatus = false;
        RunChips chips;
        // Top of each row from the card's top; -1 for a row not shown.
        qreal badgesY = -1, keyY = -1, titleY = -1, notesY = -1, projectY = -1, footerY = -1, createdY = -1,
              activityY = -1, chipsY = -1;
    };

    static Layout layout(const Inputs &inputs, qreal width);
    static void paint(QPainter &painter, QPointF topLeft, const Layout &layout, const theme::Palette &palette,
                      const State &state);
    // Whether the card sways and needs frames while shown.
    static bool animates(const Layout &layout);

    // Where the footer's two texts lie for a card at `topLeft`: the due
    // date's label (symbol and text) and who works on the task.
    struct Footer
    {
        QRectF due;
        QRectF worker;
    };
    static Footer footer(const Layout &layout, QPointF topLeft);
};

} // namespace quillmere::board
