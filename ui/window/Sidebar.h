#pragma once

#include "service/records/Board.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::window {

// One entry of the sidebar: a symbol (or a project's icon) and a title, with
// the selected and hover fills and an accent bar when selected.
class SidebarButton : public QAbstractButton
{
    Q_OBJECT

public:
    SidebarButton(const QString &title, const QString &symbol, QWidget *parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    void setProject(const std::optional<quillmere::Board> &project);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString m_symbol;
    bool m_selected = false;
    bool m_hovered = false;
    std::optional<quillmere::Board> m_project;
};

// The leading column of the main window: pages, projects, settings, and the
// ask entries while a task is open. Rebuilt from the model when what it shows
// changes.
class Sidebar : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 234;
    static constexpr int kNarrowWidth = 208;

    explicit Sidebar(quillmere::WorkspaceModel &model, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();
    void rebuildProjects();
    SidebarButton *nav(const QString &title, const QString &symbol, const QString &name, std::function<bool()> selected,
                       std::function<void()> action, QLayout *into);
    void updateState();

    quillmere::WorkspaceModel &m_model;
    QVBoxLayout *m_projects = nullptr;
    QWidget *m_askGroup = nullptr;
    SidebarButton *m_askAgent = nullptr;
    QList<QWidget *> m_guarded; // disabled while reconnecting or in error
    QWidget *m_newProjectHeader = nullptr;
    SidebarButton *m_newProjectRow = nullptr;
    SidebarButton *m_settings = nullptr;
    std::vector<std::pair<SidebarButton *, std::function<bool()>>> m_entries;
};

} // namespace quillmere::window
