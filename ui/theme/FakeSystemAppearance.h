#pragma once

#include "ui/theme/SystemAppearance.h"

namespace quillmere::theme {

// A system appearance that tests set by hand.
class FakeSystemAppearance : public SystemAppearance
{
    Q_OBJECT

public:
    using SystemAppearance::SystemAppearance;

    pairwell::ColorScheme colorScheme() const override { return m_scheme; }
    bool reduceMotion() const override { return m_reduceMotion; }

    void setColorScheme(pairwell::ColorScheme scheme)
    {
        if (scheme == m_scheme)
            return;
        m_scheme = scheme;
        emit changed();
    }

    void setReduceMotion(bool reduce)
    {
        if (reduce == m_reduceMotion)
            return;
        m_reduceMotion = reduce;
        emit changed();
    }

private:
    pairwell::ColorScheme m_scheme = pairwell::ColorScheme::light;
    bool m_reduceMotion = false;
};

} // namespace quillmere::theme
