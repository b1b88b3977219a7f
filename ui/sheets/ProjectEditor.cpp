#include "ui/sheets/ProjectEditor.h"

#include "model/WorkspaceModel.h"
#include "service/BusyWork.h"
#include "ui/sheets/logic/ProjectTexts.h"
#include "ui/theme/Glass.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace quillmere::sheets {

using namespace theme;

namespace {

// The name field on a card with a line border.
class FieldSurface : public SurfaceFrame
{
public:
    explicit FieldSurface(QWidget *field, QWidget *parent) : SurfaceFrame(9, parent)
    {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(11, 0, 11, 0);
        layout->addWidget(field);
        setFixedHeight(35);
        ringWhileFocused(this, field, 9);
    }
};

} // namespace

ProjectEditor::ProjectEditor(WorkspaceModel &model, std::optional<Board> board, QWidget *parent)
    : SheetView(model, 410, 24, 15, parent), m_board(std::move(board)), m_name(new QLineEdit(body())),
      m_save(new QPushButton(m_board ? QStringLiteral("Save") : QStringLiteral("Create project"), body()))
{
    setObjectName(QStringLiteral("projectEditor"));
    const bool renaming = m_board.has_value();
    column()->addWidget(
        new SheetTitle(model, renaming ? QStringLiteral("Rename project") : QStringLiteral("New project"), {}, body()));
    column()->addWidget(new RoleLabel(renaming ? QStringLiteral("Choose a new name for this project.")
                                               : QStringLiteral("Give your next project a little space."),
                                      TextStyle::body, RoleLabel::Role::muted, body()));

    m_name->setObjectName(QStringLiteral("projectName"));
    m_name->setAccessibleName(QStringLiteral("Project name"));
    m_name->setPlaceholderText(QStringLiteral("Project name"));
    m_name->setFrame(false);
    m_name->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_name->setStyleSheet(QStringLiteral("background: transparent;"));
    if (m_board)
        m_name->setText(QString::fromStdString(m_board->name));
    column()->addWidget(new FieldSurface(m_name, body()));

    m_save->setObjectName(QStringLiteral("projectSave"));
    glassPrimary(m_save, false);
    buttonRow(makeCancelButton(), m_save);

    connect(m_save, &QPushButton::clicked, this, &ProjectEditor::save);
    connect(m_name, &QLineEdit::textChanged, this, &ProjectEditor::updateEnabled);
    // Return saves, but only through the enabled button.
    auto *enter = new QShortcut(QKeySequence(Qt::Key_Return), this);
    connect(enter, &QShortcut::activated, this, [this] {
        if (m_save->isEnabled() && !isBusy())
            save();
    });
    connect(m_name, &QLineEdit::returnPressed, enter, &QShortcut::activated);
    updateEnabled();
}

void ProjectEditor::showEvent(QShowEvent *event)
{
    SheetView::showEvent(event);
    m_name->setFocus();
}

void ProjectEditor::updateEnabled()
{
    m_save->setEnabled(sheets::canSaveProjectName(m_name->text().toStdString()));
}

void ProjectEditor::save()
{
    if (isBusy() || !m_save->isEnabled())
        return;
    setBusy(true);
    runSave();
}

QCoro::Task<> ProjectEditor::runSave()
{
    QPointer<SheetView> self(this);
    // Sent as typed: trimming decides only whether the name can be saved.
    const std::string name = m_name->text().toStdString();
    WorkspaceModel *model = &m_model;
    auto work = [self, model, name, board = m_board]() -> QCoro::Task<> {
        if (board) {
            co_await model->send(ops::renameBoard(board->id, board->revision, name));
            if (self)
                model->window().setSheet(std::nullopt);
        } else {
            const BoardResponse reply = co_await model->send(ops::createBoard(name));
            if (self) {
                model->navigate(WorkspacePage::board(reply.board.id));
                model->window().setSheet(std::nullopt);
            }
        }
    };
    return BusyWork::settle(self, std::move(work));
}

} // namespace quillmere::sheets

#include "moc_ProjectEditor.cpp"
