#pragma once

#include "ui/sheets/SheetChrome.h"

#include <QAbstractButton>
#include <QMenu>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <set>
#include <string>

namespace quillmere::sheets {

// One offer of the review invitation: a card-like row with its symbol, title,
// detail and a mark that turns to a checkmark once the offer was taken.
class OfferRow : public QAbstractButton
{
    Q_OBJECT

public:
    OfferRow(const QString &title, const QString &detail, const QString &symbol, QWidget *parent = nullptr);

    bool isOpened() const { return m_opened; }
    void setOpened(bool opened);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_title;
    QString m_detail;
    QString m_symbol;
    bool m_opened = false;
};

// Shares the product's website from a small menu beside the share row: the
// system has no share sheet, so the link is copied or mailed. Only one menu
// shows at a time.
class SupportSharePicker : public QObject
{
    Q_OBJECT

public:
    explicit SupportSharePicker(QWidget *anchor);

    // True when this call put a menu on screen.
    bool show();
    bool isShowing() const { return m_menu != nullptr; }
    QMenu *menu() const { return m_menu; }

private:
    QWidget *m_anchor;
    QPointer<QMenu> m_menu;
};

// Asks the user to support the product: a tip, feedback, sharing, a support
// ticket, or the maker's other apps.
class ReviewInvitation : public SheetView
{
    Q_OBJECT

public:
    using OpenUrl = std::function<void(const QUrl &, std::function<void(bool opened)>)>;

    // `openUrl` hands an address to the system and tells, now or later,
    // whether it was accepted.
    explicit ReviewInvitation(quillmere::WorkspaceModel &model, OpenUrl openUrl = {}, QWidget *parent = nullptr);

    const std::set<std::string> &opened() const { return m_opened; }
    OfferRow *row(const std::string &key) const;
    SupportSharePicker *sharePicker() const { return m_sharePicker; }

private:
    void visit(const std::string &key, const QUrl &url);
    void markOpened(const std::string &key);

    OpenUrl m_openUrl;
    std::set<std::string> m_opened;
    std::vector<std::pair<std::string, OfferRow *>> m_rows;
    SupportSharePicker *m_sharePicker = nullptr;
};

} // namespace quillmere::sheets
