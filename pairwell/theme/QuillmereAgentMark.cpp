#include "pairwell/theme/QuillmereAgentMark.h"

namespace pairwell {

QuillmereAgentMark QuillmereAgentMark::of(PhoneAgent agent, bool darkSurface)
{
    switch (agent) {
    case PhoneAgent::claude:
        return {.scale = 1.5, .tint = {.rgb = 0xD97757, .opacity = 1.0}, .whiteDisc = false};
    case PhoneAgent::codex:
        // A black mark would vanish on a dark surface, so it gets a white disc.
        return {.scale = darkSurface ? 0.75 : 1.0, .tint = {.rgb = 0x000000, .opacity = 1.0}, .whiteDisc = darkSurface};
    case PhoneAgent::gemini:
        return {.scale = 1.0, .tint = {.rgb = darkSurface ? 0x7AA6FFu : 0x326CE5u, .opacity = 1.0}, .whiteDisc = false};
    }
    return {.scale = 1.0, .tint = {}, .whiteDisc = false};
}

} // namespace pairwell
