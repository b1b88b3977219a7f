#pragma once

#include "ui/conversation/logic/ThreadHeaderFit.h"

#include <QWidget>

#include <optional>
#include <string>

namespace quillmere::theme {
class ElidedLabel;
} // namespace quillmere::theme

class QAbstractButton;

namespace quillmere::theme {
class IconButton;
} // namespace quillmere::theme

class QAction;
class QMenu;
class QPushButton;

namespace quillmere::theme {
class TaskKeyLabel;
} // namespace quillmere::theme

namespace quillmere::conversation {

// The task thread's header: back to the board, the task's key, title, run
// status and status, the Thread and Activity tabs, search, the task link and
// the work pane. It fits every width: the title elides, the back button and
// the tabs drop their titles for their symbols, and the actions that still
// do not fit move into an overflow menu. Buttons never shrink below their
// text or symbol.
class ThreadHeader : public QWidget
{
    Q_OBJECT

public:
    explicit ThreadHeader(QWidget *parent = nullptr);

    void setTask(const std::optional<std::string> &key, const QString &title, const QString &status);
    void setShowingActivity(bool activity);
    // `available`: the task's id forms a link.
    void setLink(bool available, bool copied);
    void setShowsInspector(bool shows);
    // The run's status: a button while a request waits for the user, else
    // the slot the thread fills with the status view.
    QPushButton *runButton() const { return m_runButton; }
    QWidget *runSlot() const { return m_runSlot; }

    QAbstractButton *searchButton() const;
    // Where the search popover hangs: the search button, or the overflow
    // button while search is in the menu.
    QWidget *searchAnchor() const;
    // The menu of the actions that do not fit; none while everything does.
    QMenu *overflow() const;
    const ThreadHeaderFit &fit() const { return m_fit; }
    QSize minimumSizeHint() const override;

signals:
    void backRequested();
    void tabChosen(bool activity);
    void searchRequested();
    void copyLinkRequested();
    void paneToggleRequested();
    void runStatusPressed();

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QPushButton *tab(const QString &title, const char *id);
    void applySymbols();
    void measure();
    // The widths of the parts as they are now, for a header `available` wide.
    ThreadHeaderWidths widths(int available) const;
    void refit();
    void apply();

    QPushButton *m_back;
    theme::TaskKeyLabel *m_key;
    theme::ElidedLabel *m_title;
    QPushButton *m_runButton;
    QWidget *m_runSlot;
    theme::ElidedLabel *m_status;
    QWidget *m_tabs;
    QPushButton *m_threadTab;
    QPushButton *m_activityTab;
    theme::IconButton *m_search;
    theme::IconButton *m_link;
    theme::IconButton *m_pane;
    theme::IconButton *m_more;
    QMenu *m_menu;
    QAction *m_threadAction;
    QAction *m_activityAction;
    QAction *m_searchAction;
    QAction *m_linkAction;
    QAction *m_paneAction;

    bool m_hasLink = false;
    // The widths that depend only on the font and style, measured once.
    struct Measured
    {
        int backTitled = 0;
        int backIcon = 0;
        int tabsTitled = 0;
        int tabsIcons = 0;
    } m_measured;
    ThreadHeaderFit m_fit;
    bool m_fitting = false;
};

} // namespace quillmere::conversation
