#pragma once

#include "service/records/Preview.h"
#include "ui/sheets/SheetChrome.h"
#include "ui/sheets/logic/PreviewTexts.h"

#include <qcoro/qcorotask.h>

#include <string>

class QPushButton;

namespace quillmere::sheets {

// Asks the user to confirm a destructive action the service has previewed.
class PreviewView : public SheetView
{
    Q_OBJECT

public:
    PreviewView(quillmere::WorkspaceModel &model, quillmere::Preview preview, QWidget *parent = nullptr);

    QPushButton *confirmButton() const { return m_confirm; }
    // The key of every confirmation from this sheet: a retry after a failure
    // must be recognised by the service as the same confirmation.
    const std::string &requestKey() const { return m_requestKey; }
    void confirm();

protected:
    void cancel() override;

private:
    QCoro::Task<> runConfirm();

    quillmere::Preview m_preview;
    quillmere::sheets::PreviewKind m_kind;
    std::string m_requestKey;
    QPushButton *m_confirm;
};

} // namespace quillmere::sheets
