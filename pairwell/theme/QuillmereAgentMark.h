#pragma once

#include "pairwell/companion/PhoneAgent.h"
#include "pairwell/theme/QuillmereColors.h"

namespace pairwell {

// How an agent's logo is drawn as its mark: the logo's shape in `tint`,
// scaled about the centre of its square, over a white disc where asked.
struct QuillmereAgentMark
{
    double scale = 1.0;
    ThemeColor tint;
    bool whiteDisc = false;

    friend bool operator==(const QuillmereAgentMark &, const QuillmereAgentMark &) = default;

    // darkSurface: the mark sits on a dark background (the graphite palette).
    static QuillmereAgentMark of(PhoneAgent agent, bool darkSurface);
};

} // namespace pairwell
