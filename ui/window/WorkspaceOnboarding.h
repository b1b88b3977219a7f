#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace quillmere::window {

// The first-run introduction: three steps walked with "Back" and
// "Continue", ended with "Get started" or "Skip" (both call `finish`).
class WorkspaceOnboarding : public QWidget
{
    Q_OBJECT

public:
    enum class Step { welcome = 0, send = 1, review = 2 };

    WorkspaceOnboarding(std::function<void()> finish, QWidget *parent = nullptr);

    Step step() const { return m_step; }
    QString progressText() const;
    void advance();
    void back();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void showStep();

    std::function<void()> m_finish;
    Step m_step = Step::welcome;
    QLabel *m_picture;
    QLabel *m_heading;
    QLabel *m_body;
    QLabel *m_progress;
    QPushButton *m_back;
    QPushButton *m_primary;
};

} // namespace quillmere::window
