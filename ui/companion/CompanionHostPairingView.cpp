#include "ui/companion/CompanionHostPairingView.h"

#include "service/ServiceFailure.h"
#include "ui/companion/CompanionHostInvitationView.h"
#include "ui/companion/CompanionParts.h"
#include "ui/sheets/SheetOverlay.h"
#include "ui/theme/ButtonSymbol.h"
#include "ui/theme/Divider.h"
#include "ui/theme/Glass.h"
#include "ui/theme/RoleLabel.h"
#include "ui/theme/TextStyle.h"
#include "ui/theme/core/ShownText.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere::companion {

using namespace theme;

using Role = RoleLabel::Role;

namespace {

theme::GlassAction glass(bool prominent, qreal height, bool accentOutline, bool destructive)
{
    theme::GlassAction action;
    action.prominent = prominent;
    action.height = height;
    action.usesAccentOutline = accentOutline;
    action.destructive = destructive;
    return action;
}

} // namespace

CompanionHostPairingView::CompanionHostPairingView(HostPairing &session, PairingFeatures features,
                                                   std::shared_ptr<pairwell::CompanionNearbyClock> clock,
                                                   QWidget *parent)
    : QWidget(parent), m_session(&session), m_features(features), m_clock(std::move(clock))
{
    setObjectName(QStringLiteral("pairedDevices"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 13, 0, 0);
    stack->setSpacing(9);
    stack->addWidget(
        new RoleLabel(QStringLiteral("Paired devices"), TextStyle::lead, Role::text, this, QFont::DemiBold));
    stack->addWidget(new RoleLabel(
        QStringLiteral("Paired devices can send follow-ups to existing task runs in this development preview."),
        TextStyle::caption, Role::muted, this));

    m_card = new theme::SurfaceFrame(12, this);
    m_card->setObjectName(QStringLiteral("pairedDeviceList"));
    m_rows = new QVBoxLayout(m_card);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    stack->addWidget(m_card);

    auto *pairRow = new QHBoxLayout;
    pairRow->addStretch(1);
    m_pair = new QPushButton(QStringLiteral("Pair a device"), this);
    m_pair->setObjectName(QStringLiteral("openDevicePairing"));
    m_pair->setAccessibleName(m_pair->text());
    theme::setGlassAction(m_pair, glass(true, 35, false, false));
    theme::setButtonSymbol(m_pair, QStringLiteral("qrcode"), &theme::Palette::onAccentShade);
    connect(m_pair, &QPushButton::clicked, this, &CompanionHostPairingView::pair);
    pairRow->addWidget(m_pair);
    stack->addLayout(pairRow);

    m_errorLine = new RoleLabel({}, TextStyle::caption, Role::danger, this);
    m_errorLine->setObjectName(QStringLiteral("pairedDevicesError"));
    m_errorLine->hide();
    stack->addWidget(m_errorLine);

    connect(&session, &HostPairing::changed, this, &CompanionHostPairingView::rebuild);
    rebuild();
}

QString CompanionHostPairingView::permissions(const Device &device, const QLocale &locale)
{
    // The order shown, not the scopes' own.
    static const std::pair<CompanionCommandScope, const char *> shown[] = {
        {CompanionCommandScope::answer, "answers"},
        {CompanionCommandScope::stop, "stopping runs"},
        {CompanionCommandScope::readThread, "conversations"},
        {CompanionCommandScope::approve, "permission decisions"},
        {CompanionCommandScope::council, "Agent Council"},
    };
    QStringList list{QStringLiteral("Follow-ups")};
    for (const auto &[scope, text] : shown)
        if (device.grant.scopes.contains(scope))
            list << QString::fromUtf8(text);
    return locale.createSeparatedList(list);
}

QString CompanionHostPairingView::errorText() const
{
    return m_error;
}

void CompanionHostPairingView::setError(const QString &text)
{
    m_error = text;
    m_errorLine->setText(text);
    m_errorLine->setVisible(!text.isEmpty());
}

void CompanionHostPairingView::rebuild()
{
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // A row may be going from its own button's click.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    if (!m_session)
        return;
    const std::vector<Device> devices = m_session->devices();
    if (devices.empty()) {
        auto *none = new RoleLabel(QStringLiteral("No paired devices"), TextStyle::body, Role::muted, m_card);
        none->setContentsMargins(12, 12, 12, 12);
        m_rows->addWidget(none);
        return;
    }
    const bool syncing = m_session->syncing();
    for (const Device &device : devices) {
        if (device.grant.deviceID != devices.front().grant.deviceID)
            m_rows->addWidget(new theme::Divider(Qt::Horizontal, m_card));

        auto *row = new QWidget(m_card);
        row->setObjectName(QStringLiteral("pairedDevice"));
        row->setMinimumHeight(52);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(12, 0, 12, 0);
        line->setSpacing(10);
        line->addWidget(new SymbolView(QStringLiteral("iphone.and.ipad"), 17, &theme::Palette::actionAccent, 30, row));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(4);
        const QString name = theme::shownText(device.name);
        auto *nameLabel = new RoleLabel(name, TextStyle::callout, Role::text, row, QFont::DemiBold);
        nameLabel->setObjectName(QStringLiteral("pairedDeviceName"));
        texts->addWidget(nameLabel);
        auto *summary = new RoleLabel(permissions(device), TextStyle::caption, Role::muted, row);
        summary->setObjectName(QStringLiteral("pairedDevicePermissions"));
        texts->addWidget(summary);
        line->addLayout(texts, 1);
        auto *revoke = new QPushButton(QStringLiteral("Revoke"), row);
        revoke->setObjectName(QStringLiteral("revokePairedDevice"));
        revoke->setAccessibleName(QStringLiteral("Revoke ") + name);
        revoke->setEnabled(!syncing);
        connect(revoke, &QPushButton::clicked, this, [this, id = device.grant.deviceID] {
            m_revoking = id;
            rebuild();
        });
        line->addWidget(revoke);
        m_rows->addWidget(row);

        if (m_revoking != device.grant.deviceID)
            continue;
        m_rows->addWidget(new theme::Divider(Qt::Horizontal, m_card));
        auto *confirm = new QWidget(m_card);
        confirm->setObjectName(QStringLiteral("revokeConfirmation"));
        auto *column = new QVBoxLayout(confirm);
        column->setContentsMargins(12, 12, 12, 12);
        column->setSpacing(8);
        column->addWidget(new RoleLabel(QStringLiteral("Revoke pairing for ") + name + QStringLiteral("?"),
                                        TextStyle::callout, Role::text, confirm, QFont::DemiBold));
        column->addWidget(new RoleLabel(QStringLiteral("This device will need a new invitation to pair again."),
                                        TextStyle::caption, Role::muted, confirm));
        auto *buttons = new QHBoxLayout;
        auto *cancel = new QPushButton(QStringLiteral("Cancel"), confirm);
        cancel->setObjectName(QStringLiteral("cancelRevokePairedDevice"));
        connect(cancel, &QPushButton::clicked, this, [this] {
            m_revoking.reset();
            rebuild();
        });
        buttons->addWidget(cancel);
        buttons->addStretch(1);
        auto *confirmRevoke = new QPushButton(QStringLiteral("Revoke"), confirm);
        confirmRevoke->setObjectName(QStringLiteral("confirmRevokePairedDevice"));
        theme::setGlassAction(confirmRevoke, glass(false, 30, false, true));
        connect(confirmRevoke, &QPushButton::clicked, this,
                [this, id = device.grant.deviceID] { this->revoke(id); });
        buttons->addWidget(confirmRevoke);
        column->addLayout(buttons);
        m_rows->addWidget(confirm);
    }
}

void CompanionHostPairingView::pair()
{
    if (!m_session)
        return;
    try {
        m_session->offer();
    } catch (const std::exception &e) {
        setError(QString::fromStdString(describeFailure(e)));
        return;
    }
    setError({});
    present(new CompanionHostInvitationView(*m_session, m_features, m_clock));
}

void CompanionHostPairingView::present(CompanionHostInvitationView *sheet)
{
    m_sheet = sheet;
    // However the sheet goes, the offer goes with it; the session, not this
    // view, hears of it, since Settings may close first.
    connect(sheet, &QObject::destroyed, m_session.data(), [session = m_session] {
        if (session)
            session->cancelOffer();
    });
    theme::applyPalette(sheet, theme::paletteOf(this));
    if (auto *overlay = sheets::SheetOverlay::of(this)) {
        overlay->push(sheet);
    } else {
        // Shown alone (tests, screenshots): a window of its own.
        sheet->setParent(this, Qt::Window);
        sheet->show();
    }
}

void CompanionHostPairingView::revoke(const pairwell::Uuid &deviceID)
{
    if (!m_session)
        return;
    try {
        m_session->revoke(deviceID);
    } catch (const std::exception &e) {
        setError(QString::fromStdString(describeFailure(e)));
        return;
    }
    m_revoking.reset();
    setError({});
    rebuild();
    // Sends the revocation; not kept or cancelled by the view.
    [](QPointer<HostPairing> session, QPointer<CompanionHostPairingView> self) -> QCoro::Task<> {
        try {
            if (session)
                co_await session->refresh();
        } catch (const std::exception &e) {
            if (self)
                self->setError(QString::fromStdString(describeFailure(e)));
        }
    }(m_session, this);
}

} // namespace quillmere::companion

#include "moc_CompanionHostPairingView.cpp"
