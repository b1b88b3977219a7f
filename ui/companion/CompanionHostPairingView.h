#pragma once

#include "pairwell/companion/nearby/CompanionNearbyClock.h"
#include "ui/companion/CompanionHostInvitationView.h"
#include "ui/companion/HostPairing.h"
#include "ui/theme/Glass.h"

#include <QLocale>
#include <QPointer>
#include <QWidget>

#include <optional>

class QPushButton;
class QVBoxLayout;

namespace quillmere::theme {
class RoleLabel;
} // namespace quillmere::theme

namespace quillmere::companion {

// The phones and tablets paired with the open workspace, what each may do,
// their revocation after a confirmation, and "Pair a device", which opens
// the invitation sheet. Holds nothing of its own but the open confirmation
// and the last failure's text: the list and every operation are the
// session's.
class CompanionHostPairingView : public QWidget
{
    Q_OBJECT

public:
    CompanionHostPairingView(HostPairing &session, PairingFeatures features,
                             std::shared_ptr<pairwell::CompanionNearbyClock> clock = pairwell::CompanionNearbyClock::system(),
                             QWidget *parent = nullptr);

    // The second line of a device's row: what its grant allows, in the
    // user's language.
    static QString permissions(const Device &device, const QLocale &locale = QLocale());

    QWidget *deviceList() const { return m_card; }
    QPushButton *pairButton() const { return m_pair; }
    QString errorText() const;
    std::optional<pairwell::Uuid> revoking() const { return m_revoking; }
    CompanionHostInvitationView *invitation() const { return m_sheet; }

private:
    void rebuild();
    void pair();
    void revoke(const pairwell::Uuid &deviceID);
    void setError(const QString &text);
    void present(CompanionHostInvitationView *sheet);

    QPointer<HostPairing> m_session;
    PairingFeatures m_features;
    std::shared_ptr<pairwell::CompanionNearbyClock> m_clock;
    std::optional<pairwell::Uuid> m_revoking;
    QString m_error;
    QPointer<CompanionHostInvitationView> m_sheet;

    theme::SurfaceFrame *m_card = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QPushButton *m_pair = nullptr;
    theme::RoleLabel *m_errorLine = nullptr;
};

} // namespace quillmere::companion
