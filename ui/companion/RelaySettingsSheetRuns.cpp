// The relay dialog's operations: each takes the administrator's password out
// of its field, runs, and ends with a note or the failure's sentence.

#include "pairwell/Error.h"
#include "ui/companion/RelaySettingsSheet.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>

#include <exception>

namespace quillmere::companion {

namespace {

QString relayFailureText(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const pairwell::Error &e) {
        // An empty sentence would show a failure as nothing at all.
        if (const std::string said = e.description(); !said.empty())
            return QString::fromStdString(said);
    } catch (...) {
    }
    // A failure of no sentence of its own (a file, memory) still says so.
    return QStringLiteral("The relay could not finish. Try again.");
}

QString phoneLine(const RelayPhone &phone)
{
    QString line = phone.user;
    if (phone.createdAt)
        line += QStringLiteral(" — added %1").arg(QLocale().toString(*phone.createdAt, QLocale::ShortFormat));
    if (!phone.device.isEmpty())
        line += QStringLiteral(" — ") + phone.device;
    return line;
}

} // namespace

QCoro::Task<> RelaySettingsSheet::runSetUp(bool move)
{
    QPointer<RelaySettingsSheet> self(this);
    begin();
    const QString server = m_server->text().trimmed();
    const QString pin = m_pin->text().trimmed();
    const QString administrator = m_administrator->text();
    // Links made for the old server no longer reach the relay.
    if (move)
        forgetLink();
    std::optional<QString> error;
    try {
        if (move)
            co_await m_relay.moveRelay(server, administrator, takePassword(), pin);
        else
            co_await m_relay.setUp(server, administrator, takePassword(), pin);
    } catch (...) {
        error = relayFailureText(std::current_exception());
    }
    if (!self)
        co_return;
    QString note;
    if (!error && move)
        note = QStringLiteral("The relay is moved. Give every phone a new link.");
    self->finish(error, note);
}

QCoro::Task<> RelaySettingsSheet::runBind()
{
    QPointer<RelaySettingsSheet> self(this);
    begin();
    std::optional<QString> error;
    try {
        co_await m_relay.bindWorkspace();
    } catch (...) {
        error = relayFailureText(std::current_exception());
    }
    if (self)
        self->finish(error, error ? QString() : QStringLiteral("This workspace now syncs through this relay."));
}

QCoro::Task<> RelaySettingsSheet::runAddPhone()
{
    QPointer<RelaySettingsSheet> self(this);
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

QCoro::Task<> RelaySettingsSheet::runListPhones()
{
    QPointer<RelaySettingsSheet> self(this);
    begin();
    std::optional<QString> error;
    std::vector<RelayPhone> phones;
    try {
        phones = co_await m_relay.listPhones(m_administrator->text(), takePassword());
    } catch (...) {
        error = relayFailureText(std::current_exception());
    }
    if (!self)
        co_return;
    self->m_phones->clear();
    for (const RelayPhone &phone : phones) {
        auto *item = new QListWidgetItem(phoneLine(phone), self->m_phones);
        item->setData(Qt::UserRole, phone.user);
    }
    self->m_phones->setVisible(self->m_phones->count() > 0);
    QString note;
    if (!error && phones.empty())
        note = QStringLiteral("The relay has no phones.");
    else if (!error)
        note = QStringLiteral("Choose a phone to remove it.");
    self->finish(error, note);
}

QCoro::Task<> RelaySettingsSheet::runRemovePhone()
{
    QPointer<RelaySettingsSheet> self(this);
    const QList<QListWidgetItem *> chosen = m_phones->selectedItems();
    if (chosen.isEmpty())
        co_return;
    const QString user = chosen.front()->data(Qt::UserRole).toString();
    begin();
    std::optional<QString> error;
    try {
        co_await m_relay.removePhone(m_administrator->text(), takePassword(), user);
    } catch (...) {
        error = relayFailureText(std::current_exception());
    }
    if (!self)
        co_return;
    if (!error)
        for (int row = self->m_phones->count() - 1; row >= 0; --row)
            if (self->m_phones->item(row)->data(Qt::UserRole).toString() == user)
                delete self->m_phones->takeItem(row);
    self->m_phones->setVisible(self->m_phones->count() > 0);
    self->finish(error, error ? QString() : QStringLiteral("The phone is removed."));
}

QCoro::Task<> RelaySettingsSheet::runRotate()
{
    QPointer<RelaySettingsSheet> self(this);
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

QCoro::Task<> RelaySettingsSheet::runRepair()
{
    QPointer<RelaySettingsSheet> self(this);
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

QCoro::Task<> RelaySettingsSheet::runCheck()
{
    QPointer<RelaySettingsSheet> self(this);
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
