#include "ui/companion/RelaySettingsDialog.h"

#include "pairwell/Error.h"
#include "ui/companion/CompanionHostInvitationView.h"
#include "ui/companion/InvitationQr.h"
#include "ui/theme/SecretClipboard.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

namespace quillmere::companion {

namespace {

QString relayFailureText(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const pairwell::Error &e) {
        return QString::fromStdString(e.description());
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("The relay could not finish.");
    }
}

QLabel *plainRelayLabel(QWidget *parent)
{
    // Whatever the server or the operation says stays text.
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

RelaySettingsDialog::RelaySettingsDialog(RelayOperations &relay, QWidget *parent) : QDialog(parent), m_relay(relay)
{
    setObjectName(QStringLiteral("relaySettings"));
    setWindowTitle(QStringLiteral("Relay"));
    auto *stack = new QVBoxLayout(this);

    auto *form = new QFormLayout;
    m_server = new QLineEdit(this);
    m_server->setPlaceholderText(QStringLiteral("https://relay.example:6984"));
    form->addRow(QStringLiteral("Server"), m_server);
    m_administrator = new QLineEdit(this);
    form->addRow(QStringLiteral("Administrator"), m_administrator);
    m_password = new QLineEdit(this);
    m_password->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Password"), m_password);
    stack->addLayout(form);

    m_setUp = new QPushButton(QStringLiteral("Set Up"), this);
    connect(m_setUp, &QPushButton::clicked, this, [this] { runSetUp(); });
    stack->addWidget(m_setUp, 0, Qt::AlignLeft);

    m_status = plainRelayLabel(this);
    m_status->setObjectName(QStringLiteral("relayStatus"));
    stack->addWidget(m_status);

    auto *phones = new QHBoxLayout;
    m_addPhone = new QPushButton(QStringLiteral("Add phone"), this);
    connect(m_addPhone, &QPushButton::clicked, this, [this] { runAddPhone(); });
    phones->addWidget(m_addPhone);
    m_phoneUser = new QLineEdit(this);
    m_phoneUser->setPlaceholderText(QStringLiteral("Phone user"));
    phones->addWidget(m_phoneUser, 1);
    m_removePhone = new QPushButton(QStringLiteral("Remove phone"), this);
    connect(m_removePhone, &QPushButton::clicked, this, [this] { runRemovePhone(); });
    phones->addWidget(m_removePhone);
    stack->addLayout(phones);

    auto *link = new QHBoxLayout;
    m_showLink = new QPushButton(QStringLiteral("Show link"), this);
    connect(m_showLink, &QPushButton::clicked, this, [this] {
        m_linkCode->setImage(qrImage(m_link));
        m_linkCode->show();
        m_linkText->setText(m_link);
        m_linkText->show();
        showState();
    });
    link->addWidget(m_showLink);
    m_copyLink = new QPushButton(QStringLiteral("Copy link"), this);
    connect(m_copyLink, &QPushButton::clicked, this, [this] {
        theme::copySecret(m_link);
        m_copied = m_link;
    });
    link->addWidget(m_copyLink);
    link->addStretch(1);
    stack->addLayout(link);
    m_linkCode = new QrFrame(this);
    m_linkCode->hide();
    stack->addWidget(m_linkCode, 0, Qt::AlignLeft);
    m_linkText = plainRelayLabel(this);
    m_linkText->setObjectName(QStringLiteral("relayLink"));
    m_linkText->hide();
    stack->addWidget(m_linkText);

    auto *upkeep = new QHBoxLayout;
    m_rotate = new QPushButton(QStringLiteral("Rotate relay key"), this);
    connect(m_rotate, &QPushButton::clicked, this, [this] { runRotate(); });
    upkeep->addWidget(m_rotate);
    m_repair = new QPushButton(QStringLiteral("Repair relay"), this);
    connect(m_repair, &QPushButton::clicked, this, [this] { runRepair(); });
    upkeep->addWidget(m_repair);
    m_check = new QPushButton(QStringLiteral("Check relay"), this);
    connect(m_check, &QPushButton::clicked, this, [this] { runCheck(); });
    upkeep->addWidget(m_check);
    upkeep->addStretch(1);
    stack->addLayout(upkeep);

    m_results = new QPlainTextEdit(this);
    m_results->setReadOnly(true);
    m_results->hide();
    stack->addWidget(m_results);

    m_note = plainRelayLabel(this);
    m_note->setObjectName(QStringLiteral("relayNote"));
    stack->addWidget(m_note);
    m_error = plainRelayLabel(this);
    m_error->setObjectName(QStringLiteral("relayError"));
    m_error->hide();
    stack->addWidget(m_error);

    connect(m_server, &QLineEdit::textChanged, this, &RelaySettingsDialog::showState);
    connect(m_administrator, &QLineEdit::textChanged, this, &RelaySettingsDialog::showState);
    connect(m_password, &QLineEdit::textChanged, this, &RelaySettingsDialog::showState);
    connect(m_phoneUser, &QLineEdit::textChanged, this, &RelaySettingsDialog::showState);
    showState();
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
    if (status)
        m_status->setText(QStringLiteral("Server: %1\nAccount: %2\nKey generation: %3\nUnreadable records: %4")
                              .arg(status->server, status->account)
                              .arg(status->generation)
                              .arg(status->unreadable));
    else
        m_status->setText(QStringLiteral("The relay is not set up."));

    const bool administrator = !m_administrator->text().isEmpty() && !m_password->text().isEmpty();
    m_setUp->setEnabled(!m_busy && !status && administrator && !m_server->text().trimmed().isEmpty());
    m_addPhone->setEnabled(!m_busy && status && administrator);
    m_removePhone->setEnabled(!m_busy && status && administrator && !m_phoneUser->text().trimmed().isEmpty());
    m_check->setEnabled(!m_busy && status && administrator);
    m_rotate->setEnabled(!m_busy && status);
    m_repair->setEnabled(!m_busy && status);
    m_showLink->setVisible(!m_link.isEmpty() && m_linkText->isHidden());
    m_copyLink->setVisible(!m_link.isEmpty());
}

QCoro::Task<> RelaySettingsDialog::runSetUp()
{
    QPointer<RelaySettingsDialog> self(this);
    begin();
    const QString server = m_server->text().trimmed();
    const QString administrator = m_administrator->text();
    std::optional<QString> error;
    try {
        co_await m_relay.setUp(server, administrator, takePassword());
    } catch (...) {
        error = relayFailureText(std::current_exception());
    }
    if (self)
        self->finish(error);
}

QCoro::Task<> RelaySettingsDialog::runAddPhone()
{
    QPointer<RelaySettingsDialog> self(this);
    begin();
    forgetLink();
    std::optional<QString> error;
    QString link;
    try {
        link = co_await m_relay.addPhone(m_administrator->text(), takePassword());
    } catch (...) {
        error = relayFailureText(std::current_exception());
    }
    if (!self)
        co_return;
    self->m_link = link;
    self->finish(error, error ? QString() : QStringLiteral("The phone is added. Show its link on the phone only."));
}

QCoro::Task<> RelaySettingsDialog::runRemovePhone()
{
    QPointer<RelaySettingsDialog> self(this);
    begin();
    const QString user = m_phoneUser->text().trimmed();
    std::optional<QString> error;
    try {
        co_await m_relay.removePhone(m_administrator->text(), takePassword(), user);
    } catch (...) {
        error = relayFailureText(std::current_exception());
    }
    if (!self)
        co_return;
    if (!error)
        self->m_phoneUser->clear();
    self->finish(error, error ? QString() : QStringLiteral("The phone is removed."));
}

QCoro::Task<> RelaySettingsDialog::runRotate()
{
    QPointer<RelaySettingsDialog> self(this);
    begin();
    // A link made before the rotation no longer opens the relay.
    forgetLink();
    std::optional<QString> error;
    try {
        co_await m_relay.rotateKey();
    } catch (...) {
        error = relayFailureText(std::current_exception());
    }
    if (self)
        self->finish(error,
                     error ? QString() : QStringLiteral("The relay key is rotated. Give every phone a new link."));
}

QCoro::Task<> RelaySettingsDialog::runRepair()
{
    QPointer<RelaySettingsDialog> self(this);
    begin();
    std::optional<QString> error;
    int removed = 0;
    try {
        removed = co_await m_relay.repair();
    } catch (...) {
        error = relayFailureText(std::current_exception());
    }
    if (self)
        self->finish(error, error ? QString() : QStringLiteral("Records removed: %1").arg(removed));
}

QCoro::Task<> RelaySettingsDialog::runCheck()
{
    QPointer<RelaySettingsDialog> self(this);
    begin();
    m_results->clear();
    m_results->hide();
    std::optional<QString> error;
    std::vector<RelayCheckResult> results;
    try {
        results = co_await m_relay.check(m_administrator->text(), takePassword());
    } catch (...) {
        error = relayFailureText(std::current_exception());
    }
    if (!self)
        co_return;
    QStringList lines;
    for (const RelayCheckResult &result : results) {
        QString line = (result.passed ? QStringLiteral("Passed: ") : QStringLiteral("Failed: ")) + result.name;
        if (!result.detail.isEmpty())
            line += QStringLiteral(" — ") + result.detail;
        lines << line;
    }
    self->m_results->setPlainText(lines.join(QLatin1Char('\n')));
    self->m_results->setVisible(!lines.isEmpty());
    self->finish(error);
}

} // namespace quillmere::companion

#include "moc_RelaySettingsDialog.cpp"
