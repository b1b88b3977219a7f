#include "ui/companion/RelaySettingsDialog.h"

#include "ui/companion/CompanionHostInvitationView.h"
#include "ui/companion/InvitationQr.h"
#include "ui/theme/SecretClipboard.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere::companion {

namespace {

QLabel *plainRelayLabel(QWidget *parent)
{
    // Whatever the server or the operation says stays text.
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QPushButton *button(const QString &text, QWidget *parent, QBoxLayout *row)
{
    auto *made = new QPushButton(text, parent);
    row->addWidget(made);
    return made;
}

} // namespace

RelaySettingsDialog::RelaySettingsDialog(RelayOperations &relay, QWidget *parent) : QDialog(parent), m_relay(relay)
{
    setObjectName(QStringLiteral("relaySettings"));
    setWindowTitle(QStringLiteral("Relay"));
    auto *stack = new QVBoxLayout(this);
    // The window grows with what it shows, an error line included.
    stack->setSizeConstraint(QLayout::SetMinimumSize);
    buildAccount(stack);
    buildPhones(stack);
    buildUpkeep(stack);

    m_note = plainRelayLabel(this);
    m_note->setObjectName(QStringLiteral("relayNote"));
    stack->addWidget(m_note);
    m_error = plainRelayLabel(this);
    m_error->setObjectName(QStringLiteral("relayError"));
    m_error->hide();
    stack->addWidget(m_error);

    for (QLineEdit *field : {m_server, m_pin, m_administrator, m_password})
        connect(field, &QLineEdit::textChanged, this, &RelaySettingsDialog::showState);
    connect(m_phones, &QListWidget::itemSelectionChanged, this, &RelaySettingsDialog::showState);
    showState();
}

void RelaySettingsDialog::buildAccount(QVBoxLayout *stack)
{
    auto *form = new QFormLayout;
    m_server = new QLineEdit(this);
    m_server->setPlaceholderText(QStringLiteral("https://relay.example:6984"));
    form->addRow(QStringLiteral("Server"), m_server);
    m_pin = new QLineEdit(this);
    m_pin->setPlaceholderText(QStringLiteral("SHA-256 fingerprint, for a self-signed certificate"));
    form->addRow(QStringLiteral("Certificate"), m_pin);
    m_administrator = new QLineEdit(this);
    form->addRow(QStringLiteral("Administrator"), m_administrator);
    m_password = new QLineEdit(this);
    m_password->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Password"), m_password);
    stack->addLayout(form);

    auto *account = new QHBoxLayout;
    m_setUp = button(QStringLiteral("Set Up"), this, account);
    connect(m_setUp, &QPushButton::clicked, this, [this] { runSetUp(false); });
    m_move = button(QStringLiteral("Move relay"), this, account);
    connect(m_move, &QPushButton::clicked, this, [this] { runSetUp(true); });
    account->addStretch(1);
    stack->addLayout(account);

    m_status = plainRelayLabel(this);
    m_status->setObjectName(QStringLiteral("relayStatus"));
    stack->addWidget(m_status);
    auto *bound = new QHBoxLayout;
    m_boundElsewhere = plainRelayLabel(this);
    m_boundElsewhere->setText(QStringLiteral("This workspace syncs through another relay account."));
    bound->addWidget(m_boundElsewhere, 1);
    m_bind = button(QStringLiteral("Sync through this relay"), this, bound);
    connect(m_bind, &QPushButton::clicked, this, [this] { runBind(); });
    stack->addLayout(bound);
}

void RelaySettingsDialog::buildPhones(QVBoxLayout *stack)
{
    auto *phones = new QHBoxLayout;
    m_addPhone = button(QStringLiteral("Add phone"), this, phones);
    connect(m_addPhone, &QPushButton::clicked, this, [this] { runAddPhone(); });
    m_listPhones = button(QStringLiteral("Show phones"), this, phones);
    connect(m_listPhones, &QPushButton::clicked, this, [this] { runListPhones(); });
    m_removePhone = button(QStringLiteral("Remove phone"), this, phones);
    connect(m_removePhone, &QPushButton::clicked, this, [this] { runRemovePhone(); });
    phones->addStretch(1);
    stack->addLayout(phones);
    m_phones = new QListWidget(this);
    m_phones->setObjectName(QStringLiteral("relayPhones"));
    m_phones->setSelectionMode(QAbstractItemView::SingleSelection);
    m_phones->hide();
    stack->addWidget(m_phones);

    auto *link = new QHBoxLayout;
    m_showLink = button(QStringLiteral("Show link"), this, link);
    connect(m_showLink, &QPushButton::clicked, this, [this] {
        m_linkCode->setImage(qrImage(m_link));
        m_linkCode->show();
        m_linkText->setText(m_link);
        m_linkText->show();
        showState();
    });
    m_copyLink = button(QStringLiteral("Copy link"), this, link);
    connect(m_copyLink, &QPushButton::clicked, this, [this] {
        theme::copySecret(m_link);
        m_copied = m_link;
    });
    link->addStretch(1);
    stack->addLayout(link);
    m_linkCode = new QrFrame(this);
    m_linkCode->hide();
    stack->addWidget(m_linkCode, 0, Qt::AlignLeft);
    m_linkText = plainRelayLabel(this);
    m_linkText->setObjectName(QStringLiteral("relayLink"));
    m_linkText->hide();
    stack->addWidget(m_linkText);
}

void RelaySettingsDialog::buildUpkeep(QVBoxLayout *stack)
{
    auto *upkeep = new QHBoxLayout;
    m_rotate = button(QStringLiteral("Rotate relay key"), this, upkeep);
    connect(m_rotate, &QPushButton::clicked, this, [this] { runRotate(); });
    m_repair = button(QStringLiteral("Repair relay"), this, upkeep);
    connect(m_repair, &QPushButton::clicked, this, [this] { runRepair(); });
    m_check = button(QStringLiteral("Check relay"), this, upkeep);
    connect(m_check, &QPushButton::clicked, this, [this] { runCheck(); });
    upkeep->addStretch(1);
    stack->addLayout(upkeep);
    m_results = new QPlainTextEdit(this);
    m_results->setReadOnly(true);
    m_results->hide();
    stack->addWidget(m_results);
}

RelaySettingsDialog::~RelaySettingsDialog()
{
    theme::clearSecret(m_copied);
}

void RelaySettingsDialog::hideEvent(QHideEvent *event)
{
    // The link carries a phone's password and the relay key: it leaves with the dialog.
    forgetLink();
    QDialog::hideEvent(event);
}

void RelaySettingsDialog::forgetLink()
{
    theme::clearSecret(m_copied);
    m_copied.clear();
    m_link.clear();
    m_linkText->clear();
    m_linkText->hide();
    m_linkCode->setImage({});
    m_linkCode->hide();
    showState();
}

QString RelaySettingsDialog::takePassword()
{
    const QString password = m_password->text();
    m_password->clear();
    return password;
}

void RelaySettingsDialog::begin()
{
    m_busy = true;
    m_error->clear();
    m_error->hide();
    m_note->clear();
    showState();
}

void RelaySettingsDialog::finish(std::optional<QString> error, QString note)
{
    m_busy = false;
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
    m_note->setText(note);
    showState();
}

void RelaySettingsDialog::showState()
{
    const auto status = m_relay.status();
    if (status) {
        QString text = QStringLiteral("Server: %1\n").arg(status->server);
        if (!status->pin.isEmpty())
            text += QStringLiteral("Certificate: %1\n").arg(status->pin);
        m_status->setText(text
                          + QStringLiteral("Account: %1\nKey generation: %2\nUnreadable records: %3")
                                .arg(status->account)
                                .arg(status->generation)
                                .arg(status->unreadable));
    } else {
        m_status->setText(QStringLiteral("The relay is not set up."));
    }

    const bool administrator = !m_administrator->text().isEmpty() && !m_password->text().isEmpty();
    const QString server = m_server->text().trimmed();
    m_setUp->setEnabled(!m_busy && !status && administrator && !server.isEmpty());
    m_move->setVisible(status.has_value());
    m_move->setEnabled(!m_busy && status && administrator && !server.isEmpty());
    m_boundElsewhere->setVisible(status && status->boundElsewhere);
    m_bind->setVisible(status && status->boundElsewhere);
    m_bind->setEnabled(!m_busy);
    m_addPhone->setEnabled(!m_busy && status && administrator);
    m_listPhones->setEnabled(!m_busy && status && administrator);
    m_removePhone->setEnabled(!m_busy && status && administrator && !m_phones->selectedItems().isEmpty());
    m_check->setEnabled(!m_busy && status && administrator);
    m_rotate->setEnabled(!m_busy && status);
    m_repair->setEnabled(!m_busy && status);
    m_showLink->setVisible(!m_link.isEmpty() && m_linkText->isHidden());
    m_copyLink->setVisible(!m_link.isEmpty());
}

} // namespace quillmere::companion

#include "moc_RelaySettingsDialog.cpp"
