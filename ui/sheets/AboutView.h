#pragma once

#include "service/BuildInfo.h"
#include "ui/theme/ThemedScrollView.h"

#include <QAbstractButton>

#include <vector>

class QBoxLayout;
class QGridLayout;
class QLabel;

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::sheets {

// The maker's badge: white on black in every theme, linking to its site.
class ZembrosiaProductPill : public QAbstractButton
{
    Q_OBJECT

public:
    explicit ZembrosiaProductPill(QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The about page of the main window: the product, its version and build,
// help, support and the maker's links.
class AboutView : public theme::ThemedScrollView
{
    Q_OBJECT

public:
    static constexpr const char *kSourceRepository = "https://github.com/zembrosia/quillmere";
    static constexpr const char *kNotice = "Your workspace stays on this computer.";

    // `facts` gives the version and build shown; the running app's by default.
    explicit AboutView(quillmere::WorkspaceModel &model, QWidget *parent = nullptr,
                       const quillmere::BuildInfo &facts = quillmere::BuildInfo::application());

    // The support grid's column count at the content's width.
    static int supportColumns(int contentWidth);
    int shownSupportColumns() const { return m_columns; }
    bool footerStacked() const { return m_footerStacked; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QWidget *masthead();
    QWidget *support(const QString &title, const QString &detail, const QString &symbol, const QString &url,
                     const QString &linkText);
    QWidget *siteLinks();
    void relayout();
    void applyLook();

    quillmere::WorkspaceModel &m_model;
    quillmere::BuildInfo m_facts;
    QWidget *m_content;
    QWidget *m_mastheadCard = nullptr;
    QGridLayout *m_grid = nullptr;
    std::vector<QWidget *> m_cards;
    QBoxLayout *m_footer = nullptr;
    QWidget *m_links = nullptr;
    QLabel *m_notice = nullptr;
    int m_columns = 0;
    bool m_footerStacked = false;
};

} // namespace quillmere::sheets
