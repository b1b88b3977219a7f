#pragma once

#include "ui/council/logic/TaskAgentCouncil.h"
#include "ui/sheets/SheetOverlay.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

class QAbstractButton;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace quillmere::theme {
class RoleLabel;
class ThemedScrollView;
} // namespace quillmere::theme

namespace quillmere::council {

// The Agent Council sheet: a header whose one button closes it, the
// configuration, the review of what will be shared, or the consultation
// with each adviser's answer and the recommendation, and a footer with the
// error and the phase's buttons. 650 × 650 where the window allows; it
// scrolls its content between header and footer. Everything is drawn again
// from the controller's one change signal.
class TaskAgentCouncilSheet : public QWidget, public sheets::SelfManagedSheet
{
    Q_OBJECT

public:
    static constexpr int kSide = 650;
    static constexpr qreal kReviewDisabledOpacity = 0.62;

    // `close` puts the sheet away; the sheet ends the council's reads as it goes.
    TaskAgentCouncilSheet(WorkspaceModel &model, TaskAgentCouncil::Inputs inputs, std::function<void()> close,
                          QWidget *parent = nullptr, std::unique_ptr<CouncilTimer> timer = {});
    ~TaskAgentCouncilSheet() override;

    TaskAgentCouncil &council() const { return *m_council; }
    void setTask(WorkItem task) { m_council->setTask(std::move(task)); }

    // Escape and the header's button.
    void requestCancel() override;

    QPushButton *headerButton() const { return m_headerButton; }
    QPushButton *footerButton(FooterButton button) const { return m_buttons.at(button); }
    theme::ThemedScrollView *scrollView() const { return m_scroll; }
    QPlainTextEdit *questionEditor() const { return m_editor; }
    // The run's card of an agent's seat, while the run shows.
    QWidget *seatCard(Agent agent) const;

    QSize sizeHint() const override { return {kSide, kSide}; }
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return false; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    struct SeatControls;
    struct ConfigurationControls;

    QWidget *buildHeader();
    QWidget *buildFooter();
    void redraw();
    void buildConfiguration(const Options &options);
    void updateConfiguration();
    QWidget *buildReview(const Review &review);
    QWidget *buildRun(const Run &run);
    QWidget *seatCardOf(const Run &run, const Seat &seat, QWidget *parent);
    void scrollToCard(Agent agent);
    void replacePage(QPointer<QWidget> &slot, QWidget *page);
    void restoreRunFocus(int scrolled);

    // The run page's control that had the keyboard: its name and its seat.
    struct RunFocus
    {
        QString name;
        QString seat;
    };
    static constexpr const char *kSeatProperty = "councilSeatAgent";

    std::function<void()> m_close;
    TaskAgentCouncil *m_council;
    QPushButton *m_headerButton = nullptr;
    theme::ThemedScrollView *m_scroll = nullptr;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_contentColumn = nullptr;
    theme::RoleLabel *m_notice = nullptr; // "Loading advisers…", "Advisers unavailable"
    theme::RoleLabel *m_error = nullptr;
    std::map<FooterButton, QPushButton *> m_buttons;

    // One page per phase; the configuration lives as long as its options,
    // the review and the run are built again when what they show changes.
    QPointer<QWidget> m_configurationPage;
    QPointer<QWidget> m_reviewPage;
    QPointer<QWidget> m_runPage;
    std::optional<Options> m_shownOptions;
    std::optional<Review> m_shownReview;
    std::optional<Run> m_shownRun;
    std::set<Agent> m_shownExpanded;
    bool m_shownBusy = false;
    std::map<Agent, QPointer<QWidget>> m_cards;
    std::optional<RunFocus> m_runFocus;
    std::unique_ptr<ConfigurationControls> m_controls;
    QPlainTextEdit *m_editor = nullptr;
};

} // namespace quillmere::council
