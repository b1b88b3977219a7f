#pragma once

#include "ui/window/WindowRules.h"

#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace quillmere::theme {
class IconButton;
class RoleLabel;
class ThemedScrollView;
} // namespace quillmere::theme

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::window {

// The workspace search sheet: asks the service for tasks and conversations
// matching the query (180 ms after the last change), shows the hits in two
// groups narrowed by a scope, and opens one with Return or a click. The
// query lives in the model; everything else starts afresh with the sheet.
class WorkspaceSearch : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kDebounceMilliseconds = 180;

    explicit WorkspaceSearch(quillmere::WorkspaceModel &model, QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }
    const std::optional<quillmere::WorkspaceSearchResults> &results() const { return m_results; }
    const std::optional<std::string> &selected() const { return m_selected; }
    const std::optional<QString> &error() const { return m_error; }
    QString message() const;
    void setScope(SearchScope scope);
    bool moveSelection(int delta);
    void openSelected();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString trimmedQuery() const;
    void queryChanged();
    void search(QString query, std::uint64_t generation);
    void showResults();
    void updateSelection();
    QWidget *row(const quillmere::WorkspaceSearchHit &hit, QWidget *parent);

    quillmere::WorkspaceModel &m_model;
    QLineEdit *m_field;
    theme::IconButton *m_clear;
    QPushButton *m_chips[3];
    QStackedWidget *m_content;
    theme::RoleLabel *m_message;
    theme::ThemedScrollView *m_scroll;
    QWidget *m_list = nullptr;

    SearchScope m_scope = SearchScope::all;
    std::optional<quillmere::WorkspaceSearchResults> m_results;
    QString m_evaluatedQuery;
    QString m_lastTrimmed;
    std::optional<std::string> m_selected;
    std::optional<QString> m_error;
    std::uint64_t m_generation = 0;
    QTimer *m_debounce;
};

} // namespace quillmere::window
