#include "ui/companion/CompanionHostInvitationView.h"

#include "service/ServiceFailure.h"
#include "ui/companion/CompanionParts.h"
#include "ui/companion/InvitationQr.h"
#include "ui/theme/ButtonSymbol.h"
#include "ui/theme/Divider.h"
#include "ui/theme/Glass.h"
#include "ui/theme/GlassToggle.h"
#include "ui/theme/IconButton.h"
#include "ui/theme/RoleLabel.h"
#include "ui/theme/SecretClipboard.h"
#include "ui/theme/TextStyle.h"
#include "ui/theme/core/ShownText.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace quillmere::companion {

using namespace theme;

using Role = RoleLabel::Role;

namespace {

GlassAction invitationGlass(bool prominent, qreal height, bool accentOutline, bool destructive)
{
    GlassAction action;
    action.prominent = prominent;
    action.height = height;
    action.usesAccentOutline = accentOutline;
    action.destructive = destructive;
    return action;
}

} // namespace

QString countdownText(double secondsLeft)
{
    const auto whole = static_cast<long long>(std::max(0.0, std::ceil(secondsLeft)));
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

// ---- QR frame -------------------------------------------------------------

QrFrame::QrFrame(QWidget *parent) : QWidget(parent)
{
    setFixedSize(kSide, kSide);
    setAccessibleName(QStringLiteral("Pairing invitation QR code"));
}

void QrFrame::setImage(const QImage &image)
{
    m_image = image;
    // Scaled once per code, never on a redraw; no smoothing keeps the modules
    // sharp for the phone's camera.
    m_scaled = image.isNull() ? QImage()
                              : image.scaled(kCode, kCode, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    setVisible(!image.isNull());
    QWidget::update();
}

void QrFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
    if (!m_scaled.isNull()) {
        const int inset = (kSide - kCode) / 2;
        painter.drawImage(QPoint(inset, inset), m_scaled);
    }
}

// ---- waiting on the clock ------------------------------------------------

struct CompanionHostInvitationView::Waiting
{
    std::coroutine_handle<> handle;
    bool stopped = false;
};

// Waits on the sheet's clock (which keeps counting while the computer
// sleeps); gives false when the sheet woke it early to stop the run.
class CompanionHostInvitationView::Sleep
{
public:
    Sleep(CompanionHostInvitationView *view, std::chrono::milliseconds delay) : m_view(view), m_delay(delay) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        m_waiting = std::make_shared<Waiting>();
        m_waiting->handle = handle;
        m_view->m_waiting = m_waiting;
        m_view->m_clock->after(m_delay, m_view, [waiting = m_waiting] {
            if (auto handle = std::exchange(waiting->handle, {}))
                handle.resume();
        });
    }
    bool await_resume() const noexcept { return !m_waiting->stopped; }

private:
    CompanionHostInvitationView *m_view;
    std::chrono::milliseconds m_delay;
    std::shared_ptr<Waiting> m_waiting;
};

CompanionHostInvitationView::Sleep CompanionHostInvitationView::sleepFor(std::chrono::milliseconds delay)
{
    return Sleep(this, delay);
}

void CompanionHostInvitationView::wake()
{
    if (auto waiting = std::exchange(m_waiting, {})) {
        waiting->stopped = true;
        if (auto handle = std::exchange(waiting->handle, {}))
            handle.resume();
    }
}

// ---- the sheet ----------------------------------------------------------

CompanionHostInvitationView::CompanionHostInvitationView(HostPairing &session, PairingFeatures features,
                                                         std::shared_ptr<pairwell::CompanionNearbyClock> clock,
                                                         QWidget *parent)
    : QWidget(parent), m_session(&session), m_features(features), m_clock(std::move(clock))
{
    setObjectName(QStringLiteral("pairingInvitation"));
    setFixedWidth(kWidth);
    build();
    m_countdown = new QTimer(this);
    m_countdown->setInterval(1000);
    connect(m_countdown, &QTimer::timeout, this, &CompanionHostInvitationView::updateCountdown);
    m_countdown->start();
    connect(&session, &HostPairing::changed, this, &CompanionHostInvitationView::showState);
    connect(&session, &QObject::destroyed, this, &CompanionHostInvitationView::dismiss);
    showState();
}

CompanionHostInvitationView::~CompanionHostInvitationView()
{
    m_closing = true;
    // The presenter cancels the offer as this goes: that news is not ours.
    if (m_session)
        disconnect(m_session, nullptr, this, nullptr);
    wake();
    clearCopiedInvitation();
}

void CompanionHostInvitationView::build()
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(16);

    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    m_title = new RoleLabel({}, TextStyle::headline, Role::text, this, QFont::DemiBold);
    m_title->setObjectName(QStringLiteral("pairingTitle"));
    m_title->setAccessibleDescription(QStringLiteral("heading"));
    titles->addWidget(m_title);
    m_expiry = new RoleLabel({}, TextStyle::caption, Role::muted, this);
    m_expiry->setObjectName(QStringLiteral("pairingExpiry"));
    m_expiry->setAccessibleName(QStringLiteral("This invitation expires five minutes after creation"));
    m_expiry->setFont(codeFont(TextStyle::caption));
    titles->addWidget(m_expiry);
    header->addLayout(titles);
    header->addStretch(1);
    m_closeText = new QPushButton(QStringLiteral("Cancel"), this);
    m_closeText->setObjectName(QStringLiteral("closePairing"));
    connect(m_closeText, &QPushButton::clicked, this, &CompanionHostInvitationView::dismiss);
    header->addWidget(m_closeText, 0, Qt::AlignVCenter);
    m_closeIcon = new theme::IconButton(QStringLiteral("xmark"), QStringLiteral("Close pairing"), this);
    m_closeIcon->setObjectName(QStringLiteral("closePairingIcon"));
    connect(m_closeIcon, &QAbstractButton::clicked, this, &CompanionHostInvitationView::dismiss);
    header->addWidget(m_closeIcon, 0, Qt::AlignVCenter);
    stack->addLayout(header);
    stack->addWidget(new theme::Divider(Qt::Horizontal, this));

    stack->addWidget(m_approved = buildApproved());
    stack->addWidget(m_invitation = buildInvitation());
    stack->addWidget(m_expired = buildExpired());
    stack->addWidget(m_review = buildReview());

    m_errorLine = new RoleLabel({}, TextStyle::caption, Role::danger, this);
    m_errorLine->setObjectName(QStringLiteral("pairingError"));
    m_errorLine->hide();
    stack->addWidget(m_errorLine);
}

QWidget *CompanionHostInvitationView::buildApproved()
{
    auto *page = new QWidget(this);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_approvedName = new SymbolLine(QStringLiteral("checkmark.circle"), {}, TextStyle::title3, Role::text, page,
                                    QFont::DemiBold);
    column->addWidget(m_approvedName);
    column->addWidget(
        new RoleLabel(QStringLiteral("The device will confirm when it receives approval."), TextStyle::body,
                      Role::muted, page));
    return page;
}

QWidget *CompanionHostInvitationView::buildInvitation()
{
    auto *page = new QWidget(this);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto *row = new QHBoxLayout;
    row->setSpacing(20);
    m_qr = new QrFrame(page);
    m_qr->hide();
    row->addWidget(m_qr, 0, Qt::AlignTop);
    auto *side = new QVBoxLayout;
    side->setSpacing(10);
    auto *instructions = new RoleLabel(
        QStringLiteral("In Quillmere on your phone or tablet, open Settings and choose Pair with Computer."),
        TextStyle::body, Role::text, page);
    side->addWidget(instructions);
    m_showCode = new QPushButton(QStringLiteral("Show code"), page);
    m_showCode->setObjectName(QStringLiteral("showPairingCode"));
    connect(m_showCode, &QPushButton::clicked, this, [this] {
        m_codeShown = !m_codeShown;
        showState();
    });
    side->addWidget(m_showCode, 0, Qt::AlignLeft);
    m_copy = new QPushButton(QStringLiteral("Copy invitation"), page);
    m_copy->setObjectName(QStringLiteral("copyPairingCode"));
    theme::setButtonSymbol(m_copy, QStringLiteral("document.on.document"));
    connect(m_copy, &QPushButton::clicked, this, &CompanionHostInvitationView::copyInvitation);
    side->addWidget(m_copy, 0, Qt::AlignLeft);
    side->addStretch(1);
    row->addLayout(side, 1);
    column->addLayout(row);

    m_codeFrame = new theme::SurfaceFrame(8, page);
    auto *codeBox = new QVBoxLayout(m_codeFrame);
    codeBox->setContentsMargins(9, 9, 9, 9);
    m_codeText = new RoleLabel({}, TextStyle::caption, Role::text, m_codeFrame);
    m_codeText->setFont(codeFont(TextStyle::caption));
    m_codeText->setObjectName(QStringLiteral("pairingCodeText"));
    m_codeText->setWordWrap(true);
    m_codeText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Read out, the code is noise; copying is the way to take it.
    m_codeText->setAccessibleName(QStringLiteral("Invitation code. Use Copy invitation to copy it locally."));
    codeBox->addWidget(m_codeText);
    m_codeFrame->hide();
    column->addWidget(m_codeFrame);

    column->addWidget(new SymbolLine(QStringLiteral("clock"), QStringLiteral("Waiting for a request…"),
                                     TextStyle::caption, Role::muted, page));
    return page;
}

QWidget *CompanionHostInvitationView::buildExpired()
{
    auto *page = new QWidget(this);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(
        new RoleLabel(QStringLiteral("Start a new invitation to pair."), TextStyle::body, Role::muted, page));
    m_newInvitation = new QPushButton(QStringLiteral("New invitation"), page);
    m_newInvitation->setObjectName(QStringLiteral("newPairingInvitation"));
    theme::glassPrimary(m_newInvitation);
    theme::setButtonSymbol(m_newInvitation, QStringLiteral("qrcode"), &theme::Palette::onAccentShade);
    connect(m_newInvitation, &QPushButton::clicked, this, &CompanionHostInvitationView::newInvitation);
    column->addWidget(m_newInvitation, 0, Qt::AlignLeft);
    return page;
}

QWidget *CompanionHostInvitationView::buildReview()
{
    auto *page = new QWidget(this);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto *surface = new theme::SurfaceFrame(12, page);
    m_verificationRow = surface;
    auto *codeRow = new QHBoxLayout(surface);
    codeRow->setContentsMargins(12, 12, 12, 12);
    codeRow->addWidget(new SymbolLine(QStringLiteral("iphone.and.ipad"), QStringLiteral("Verification code"),
                                      TextStyle::callout, Role::text, surface, QFont::DemiBold));
    codeRow->addStretch(1);
    m_verification = new RoleLabel({}, TextStyle::callout, Role::text, surface, QFont::DemiBold);
    m_verification->setFont(codeFont(TextStyle::callout, QFont::DemiBold));
    m_verification->setObjectName(QStringLiteral("pairingVerificationCode"));
    m_verification->setWordWrap(false);
    codeRow->addWidget(m_verification);
    column->addWidget(surface);

    column->addWidget(new RoleLabel(
        QStringLiteral("Approve to let this device send follow-ups to existing task runs on this computer."),
        TextStyle::body, Role::text, page));

    struct Row
    {
        const char *label;
        bool PairingFeatures::*supported;
        CompanionCommandScope scope;
        const char *identifier;
    };
    static constexpr Row rows[] = {
        {"Allow answers to agent questions", &PairingFeatures::questionAnswers, CompanionCommandScope::answer,
         "allowPairedAnswers"},
        {"Allow stopping agent runs", &PairingFeatures::stopRequests, CompanionCommandScope::stop,
         "allowPairedStops"},
        {"Allow opening task conversations", &PairingFeatures::taskThreads, CompanionCommandScope::readThread,
         "allowPairedThreads"},
        {"Allow decisions on agent permission requests", &PairingFeatures::permissions,
         CompanionCommandScope::approve, "allowPairedPermissions"},
        {"Allow Agent Council", &PairingFeatures::council, CompanionCommandScope::council, "allowPairedCouncil"},
    };
    for (const Row &row : rows) {
        if (!(m_features.*row.supported))
            continue;
        auto *toggle = new GlassToggle(QString::fromUtf8(row.label), page);
        toggle->setObjectName(QString::fromUtf8(row.identifier));
        toggle->setAccessibleName(toggle->text());
        column->addWidget(toggle);
        m_toggles.emplace_back(row.scope, toggle);
    }

    column->addWidget(new RoleLabel(
        QStringLiteral("Match the code on your device before approving. Closing this window cancels the invitation."),
        TextStyle::caption, Role::muted, page));

    m_decisionRow = new QWidget(page);
    auto *buttons = new QHBoxLayout(m_decisionRow);
    buttons->setContentsMargins(0, 0, 0, 0);
    m_decline = new QPushButton(QStringLiteral("Decline"), m_decisionRow);
    m_decline->setObjectName(QStringLiteral("declinePairing"));
    theme::setGlassAction(m_decline, invitationGlass(false, 30, false, true));
    connect(m_decline, &QPushButton::clicked, this, [this] { decide(false, m_candidateName); });
    buttons->addWidget(m_decline);
    buttons->addStretch(1);
    m_approve = new QPushButton(QStringLiteral("Approve"), m_decisionRow);
    m_approve->setObjectName(QStringLiteral("approvePairing"));
    theme::setGlassAction(m_approve, invitationGlass(true, 35, true, false));
    theme::setButtonSymbol(m_approve, QStringLiteral("checkmark"), &theme::Palette::onAccentShade);
    connect(m_approve, &QPushButton::clicked, this, [this] { decide(true, m_candidateName); });
    buttons->addWidget(m_approve);
    column->addWidget(m_decisionRow);
    return page;
}

QLabel *CompanionHostInvitationView::titleLabel() const
{
    return m_title;
}

GlassToggle *CompanionHostInvitationView::toggle(CompanionCommandScope scope) const
{
    for (const auto &[s, toggle] : m_toggles)
        if (s == scope)
            return toggle;
    return nullptr;
}

QString CompanionHostInvitationView::errorText() const
{
    return m_error;
}

QString CompanionHostInvitationView::title() const
{
    if (!m_approvedDevice.isNull())
        return QStringLiteral("Device approved");
    if (!m_session)
        return QStringLiteral("Invitation expired");
    if (auto name = m_session->candidateName())
        return QStringLiteral("Pair ") + theme::shownText(QString::fromStdString(*name)) + QStringLiteral("?");
    if (m_session->code())
        return QStringLiteral("Pair a device");
    return QStringLiteral("Invitation expired");
}

void CompanionHostInvitationView::showState()
{
    if (!m_session)
        return;
    const auto candidate = m_session->candidateName();
    const auto code = m_session->code();
    m_title->setText(title());
    setAccessibleName(m_title->text());

    const bool approved = !m_approvedDevice.isNull();
    m_closeText->setText(approved ? QStringLiteral("Done") : QStringLiteral("Cancel"));
    m_closeText->setAccessibleName(m_closeText->text());
    m_closeText->setVisible(!candidate);
    m_closeIcon->setVisible(candidate.has_value());
    updateCountdown();

    m_approved->setVisible(approved);
    m_invitation->setVisible(!approved && !candidate && code);
    m_expired->setVisible(!approved && !candidate && !code);
    m_review->setVisible(!approved && candidate);
    if (approved)
        m_approvedName->setText(m_approvedDevice);

    m_showCode->setText(m_codeShown ? QStringLiteral("Hide code") : QStringLiteral("Show code"));
    m_showCode->setAccessibleName(m_showCode->text());
    m_copy->setText(m_copied.isEmpty() ? QStringLiteral("Copy invitation") : QStringLiteral("Copied to this computer"));
    m_copy->setAccessibleName(m_copy->text());
    m_codeFrame->setVisible(m_codeShown && code);
    m_codeText->setText(code ? QString::fromStdString(*code) : QString());

    if (candidate) {
        m_candidateName = QString::fromStdString(*candidate);
        const auto digits = m_session->verificationCode();
        m_verificationRow->setVisible(digits.has_value());
        const QString shown = digits ? QString::fromStdString(*digits) : QString();
        m_verification->setText(shown);
        QStringList spaced;
        for (QChar c : shown)
            spaced << QString(c);
        m_verification->setAccessibleName(QStringLiteral("Verification code ") + spaced.join(QLatin1Char(' ')));
    }
    m_decisionRow->setEnabled(!m_session->syncing());

    m_errorLine->setText(m_error);
    m_errorLine->setVisible(!m_error.isEmpty());
    followCode();
}

void CompanionHostInvitationView::updateCountdown()
{
    const auto expiresAt = m_session ? m_session->expiresAt() : std::nullopt;
    const bool shown = expiresAt && m_session && !m_session->candidateName();
    m_expiry->setVisible(shown);
    if (shown)
        m_expiry->setText(QStringLiteral("Expires in ") + countdownText(expiresAt->secondsSince(m_clock->now())));
}

void CompanionHostInvitationView::setError(const QString &text)
{
    m_error = text;
    showState();
}

void CompanionHostInvitationView::dismiss()
{
    if (m_closing)
        return;
    m_closing = true;
    wake();
    clearCopiedInvitation();
    emit dismissed();
    if (auto *overlay = sheets::SheetOverlay::of(this)) {
        overlay->dismiss(this);
    } else {
        hide();
        deleteLater();
    }
}

void CompanionHostInvitationView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CompanionHostInvitationView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), theme::paletteOf(this).panelShade());
}

void CompanionHostInvitationView::copyInvitation()
{
    if (!m_session)
        return;
    const auto code = m_session->code();
    if (!code)
        return;
    const QString text = QString::fromStdString(*code);
    theme::copySecret(text);
    m_copied = text;
    showState();
}

void CompanionHostInvitationView::clearCopiedInvitation()
{
    theme::clearSecret(m_copied);
    m_copied.clear();
}

void CompanionHostInvitationView::newInvitation()
{
    if (!m_session)
        return;
    try {
        m_session->offer();
    } catch (const std::exception &e) {
        setError(QString::fromStdString(describeFailure(e)));
        return;
    }
    showState();
}

void CompanionHostInvitationView::decide(bool approve, QString name)
{
    // Not tied to the sheet: a decision under way completes even if the
    // sheet closes meanwhile.
    [](QPointer<HostPairing> session, QPointer<CompanionHostInvitationView> self, bool approve, QString name,
       std::set<CompanionCommandScope> scopes) -> QCoro::Task<> {
        try {
            if (approve)
                co_await session->approve(std::move(scopes));
            else
                co_await session->decline();
        } catch (const std::exception &e) {
            if (self && !self->m_closing)
                self->setError(QString::fromStdString(describeFailure(e)));
            co_return;
        }
        if (!self || self->m_closing)
            co_return;
        if (approve) {
            self->m_approvedDevice = name.isNull() ? QStringLiteral("") : name;
            self->showState();
        } else {
            self->dismiss();
        }
    }(m_session, this, approve, std::move(name), [this] {
        std::set<CompanionCommandScope> scopes{CompanionCommandScope::message};
        for (const auto &[scope, toggle] : m_toggles)
            if (toggle->isChecked())
                scopes.insert(scope);
        return scopes;
    }());
}

void CompanionHostInvitationView::followCode()
{
    if (!m_session || m_closing)
        return;
    const auto code = m_session->code();
    if (m_started && code == m_polledCode)
        return;
    m_started = true;
    m_polledCode = code;
    ++m_run;
    wake();
    poll(m_run);
}

QCoro::Task<> CompanionHostInvitationView::poll(std::uint64_t run)
{
    QPointer<CompanionHostInvitationView> self(this);
    clearCopiedInvitation();
    m_codeShown = false;
    const auto code = m_session->code();
    if (!code) {
        m_qr->setImage({});
        showState();
        co_return;
    }
    m_qr->setImage(qrImage(QString::fromStdString(*code)));
    showState();
    QPointer<HostPairing> session = m_session;
    for (;;) {
        if (!self || !self->running(run) || !session)
            co_return;
        try {
            co_await session->refresh();
        } catch (const std::exception &e) {
            if (self && self->running(run))
                self->setError(QString::fromStdString(describeFailure(e)));
            co_return;
        }
        if (!self || !self->running(run) || !session || !session->code())
            co_return;
        const auto expiresAt = session->expiresAt();
        if (session->candidateName() && expiresAt) {
            const double left = std::max(0.0, expiresAt->secondsSince(self->m_clock->now()));
            const bool slept = co_await self->sleepFor(std::chrono::milliseconds(std::llround(left * 1000)));
            if (!slept || !self || !self->running(run) || !session)
                co_return;
            if (session->code() == code)
                session->cancelOffer();
            co_return;
        }
        const bool slept = co_await self->sleepFor(std::chrono::seconds(1));
        if (!slept || !self)
            co_return;
    }
}

} // namespace quillmere::companion

#include "moc_CompanionHostInvitationView.cpp"
