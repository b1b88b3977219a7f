#pragma once

#include "pairwell/theme/QuillmereTheme.h"

#include <QAbstractButton>
#include <QWidget>

#include <array>

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::settings {
class ThemeChoiceState;
} // namespace quillmere::settings

namespace quillmere::theme {
class GlassToggle;
class RoleLabel;
} // namespace quillmere::theme

namespace quillmere::settings {

// One theme card: a miniature board painted in the card's own theme, the
// theme's title with a check mark while chosen, and its detail. Reads as
// the theme's title and is checked while chosen; clicking asks for the theme
// and leaves the check to the state.
class ThemeCard : public QAbstractButton
{
    Q_OBJECT

public:
    ThemeCard(pairwell::QuillmereTheme theme, const QString &detail, QWidget *parent = nullptr);

    pairwell::QuillmereTheme theme() const { return m_theme; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {120, sizeHint().height()}; }
    // The detail line wraps where the card is narrow: as high as its lines.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void nextCheckState() override {}

private:
    pairwell::QuillmereTheme m_theme;
    QString m_detail;
};

// "Make yourself at home": the three theme cards, the toggle that follows
// the system's light and dark appearance, and the last write's failure.
class AppearanceSection : public QWidget
{
    Q_OBJECT

public:
    explicit AppearanceSection(quillmere::WorkspaceModel &model, QWidget *parent = nullptr);

    quillmere::settings::ThemeChoiceState &state() const { return *m_state; }
    ThemeCard *card(pairwell::QuillmereTheme theme) const;
    theme::GlassToggle *systemToggle() const { return m_toggle; }
    theme::RoleLabel *errorLine() const { return m_error; }

private:
    void refreshView();

    quillmere::settings::ThemeChoiceState *m_state;
    std::array<ThemeCard *, 3> m_cards{};
    theme::GlassToggle *m_toggle;
    theme::RoleLabel *m_error;
};

} // namespace quillmere::settings
