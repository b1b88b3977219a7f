#pragma once

#include "pairwell/companion/nearby/CompanionNearbyClock.h"
#include "ui/companion/HostPairing.h"
#include "ui/sheets/SheetOverlay.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <coroutine>
#include <memory>

class QLabel;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace quillmere::theme {
class GlassToggle;
class IconButton;
class RoleLabel;
class SurfaceFrame;
} // namespace quillmere::theme

namespace quillmere::companion {

class SymbolLine;

// The square white frame a QR code is shown in, the code scaled up without
// smoothing so its modules stay crisp.
class QrFrame : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kSide = 186;
    static constexpr int kCode = 154;

    explicit QrFrame(QWidget *parent = nullptr);
    void setImage(const QImage &image);
    QImage image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
    QImage m_scaled;
};

// The sheet that invites a phone or tablet to pair with the open workspace:
// the invitation as a QR code and as text to copy, its countdown, then the
// answering device's verification code and the permissions of its grant.
// It polls the session every second until a device answers, and withdraws
// the offer at its expiry. Escape and every close control close it; the
// presenter cancels the offer when it goes.
class CompanionHostInvitationView : public QWidget, public sheets::SelfManagedSheet
{
    Q_OBJECT

public:
    static constexpr int kWidth = 500;

    CompanionHostInvitationView(HostPairing &session, PairingFeatures features,
                                std::shared_ptr<pairwell::CompanionNearbyClock> clock, QWidget *parent = nullptr);
    ~CompanionHostInvitationView() override;

    QString title() const;
    void requestCancel() override { dismiss(); }

    // For tests and the screenshots.
    QLabel *titleLabel() const;
    theme::RoleLabel *expiryLabel() const { return m_expiry; }
    QPushButton *closeButton() const { return m_closeText; }
    theme::IconButton *closeIcon() const { return m_closeIcon; }
    QrFrame *qrFrame() const { return m_qr; }
    QPushButton *showCodeButton() const { return m_showCode; }
    QPushButton *copyButton() const { return m_copy; }
    QLabel *codeLabel() const { return m_codeText; }
    QPushButton *newInvitationButton() const { return m_newInvitation; }
    QPushButton *declineButton() const { return m_decline; }
    QPushButton *approveButton() const { return m_approve; }
    QLabel *verificationLabel() const { return m_verification; }
    theme::GlassToggle *toggle(CompanionCommandScope scope) const;
    QString errorText() const;
    QString approvedDevice() const { return m_approvedDevice; }

signals:
    // The sheet is closing, by any of its controls or Escape.
    void dismissed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    class Sleep;

    void build();
    QWidget *buildInvitation();
    QWidget *buildReview();
    QWidget *buildApproved();
    QWidget *buildExpired();
    void showState();
    void updateCountdown();
    void dismiss();
    void setError(const QString &text);
    void copyInvitation();
    void clearCopiedInvitation();
    void newInvitation();
    void decide(bool approve, QString name);
    // Restarts polling whenever the pairing code changes.
    void followCode();
    QCoro::Task<> poll(std::uint64_t run);
    Sleep sleepFor(std::chrono::milliseconds delay);
    // Ends the sleep a run is waiting in: the run sees that it was stopped.
    void wake();
    bool running(std::uint64_t run) const { return !m_closing && run == m_run; }

    QPointer<HostPairing> m_session;
    PairingFeatures m_features;
    std::shared_ptr<pairwell::CompanionNearbyClock> m_clock;

    QString m_approvedDevice;
    QString m_error;
    bool m_codeShown = false;
    // The candidate's name as the review block shows it.
    QString m_candidateName;
    // The text this sheet put on the clipboard, until it is cleared.
    QString m_copied;
    std::optional<std::string> m_polledCode;
    bool m_started = false;
    bool m_closing = false;
    std::uint64_t m_run = 0;
    struct Waiting;
    std::shared_ptr<Waiting> m_waiting;

    QLabel *m_title = nullptr;
    theme::RoleLabel *m_expiry = nullptr;
    QPushButton *m_closeText = nullptr;
    theme::IconButton *m_closeIcon = nullptr;
    QWidget *m_invitation = nullptr;
    QWidget *m_review = nullptr;
    QWidget *m_approved = nullptr;
    QWidget *m_expired = nullptr;
    QrFrame *m_qr = nullptr;
    QPushButton *m_showCode = nullptr;
    QPushButton *m_copy = nullptr;
    theme::SurfaceFrame *m_codeFrame = nullptr;
    QLabel *m_codeText = nullptr;
    SymbolLine *m_approvedName = nullptr;
    QPushButton *m_newInvitation = nullptr;
    QWidget *m_verificationRow = nullptr;
    QLabel *m_verification = nullptr;
    std::vector<std::pair<CompanionCommandScope, theme::GlassToggle *>> m_toggles;
    QWidget *m_decisionRow = nullptr;
    QPushButton *m_decline = nullptr;
    QPushButton *m_approve = nullptr;
    theme::RoleLabel *m_errorLine = nullptr;
    QTimer *m_countdown = nullptr;
};

// "m:ss" of the time left until an expiry; 0:00 once it has passed.
QString countdownText(double secondsLeft);

} // namespace quillmere::companion
