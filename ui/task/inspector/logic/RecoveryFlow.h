#pragma once

#include "service/records/TaskTools.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quillmere::task::inspector {

// Recovering a run's task files: a preview the user reviews, then one
// confirmation under a request id that stays the same for every retry, so a
// confirmation the service may already have begun is never applied twice.
class RecoveryFlow : public QObject
{
    Q_OBJECT

public:
    using Preview = std::function<QCoro::Task<RecoveryPreview>()>;
    using Confirm = std::function<QCoro::Task<void>(std::string fingerprint, std::string requestID)>;
    using NewId = std::function<std::string()>;

    RecoveryFlow(Preview preview, Confirm confirm, NewId newId = {}, QObject *parent = nullptr);

    // "Recover task files".
    void review();
    // The sheet's confirmation button.
    void confirm();
    // Cancel or any closing of the sheet.
    void close();

    // Present while the sheet shows.
    const std::optional<RecoveryPreview> &preview() const { return m_preview; }
    const std::optional<std::string> &requestID() const { return m_requestID; }
    bool recovering() const { return m_recovering; }
    const std::optional<QString> &message() const { return m_message; }
    // The failure of a confirmation shows in the sheet in the danger colour.
    bool failed() const { return m_failed; }

    // The sheet's texts and buttons.
    QString confirmTitle() const;
    bool canConfirm() const;
    // Rows: the staged-changes row when the recovery restores them, then
    // "Remove" or "Restore" and the path of each change.
    std::vector<std::pair<QString, QString>> rows() const;
    // Shown when there is nothing to recover.
    std::optional<QString> emptyText() const;

signals:
    void changed();

private:
    static QCoro::Task<> runPreview(QPointer<RecoveryFlow> self, Preview preview);
    static QCoro::Task<> runConfirm(QPointer<RecoveryFlow> self, Confirm confirm, std::string fingerprint,
                                    std::string requestID);

    Preview m_previewCall;
    Confirm m_confirmCall;
    NewId m_newId;
    std::optional<RecoveryPreview> m_preview;
    std::optional<std::string> m_requestID;
    bool m_recovering = false;
    bool m_failed = false;
    std::optional<QString> m_message;
};

} // namespace quillmere::task::inspector
