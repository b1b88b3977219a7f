#include "ui/theme/core/GleamSchedule.h"

#include <algorithm>
#include <cmath>

namespace quillmere::theme {

namespace {

constexpr double kReferenceDateSecondsSinceEpoch = 978'307'200.0; // 2001-01-01T00:00:00Z
constexpr double kTan18 = 0.3249196962329063;
constexpr double kCos18 = 0.9510565162951535;
constexpr double kSin18 = 0.3090169943749474;

} // namespace

double GleamSchedule::Entries::next()
{
    const double cycleStart = m_cycle * std::floor(m_cursor / m_cycle);
    double result = m_cursor;
    if (m_lowFrequency || m_cursor - cycleStart >= m_sweep + m_frameInterval)
        result = cycleStart + m_cycle;
    m_cursor = result + m_frameInterval;
    return result;
}

double GleamSchedule::progress(double t) const
{
    const double phase = t - cycle * std::floor(t / cycle);
    return std::clamp(phase / sweep, 0.0, 1.0);
}

double secondsSinceReferenceDate(std::int64_t msecsSinceEpoch)
{
    return static_cast<double>(msecsSinceEpoch) / 1000.0 - kReferenceDateSecondsSinceEpoch;
}

GleamBand GleamBand::at(double w, double h, double p)
{
    GleamBand band;
    if (!(p > 0 && p < 1 && w > 0))
        return band;
    band.draws = true;
    const double hw = w / 2;
    band.halfLength = hw <= 36 ? 18 : std::min(hw, 120.0) / 2;
    const double overscan = (h / 2) * kTan18 + band.halfLength / kCos18;
    const double eased = p * p * (3 - 2 * p);
    band.centre = eased * (w + 2 * overscan) - overscan;
    const double dx = band.halfLength * kCos18;
    const double dy = band.halfLength * kSin18;
    band.startX = band.centre - dx;
    band.startY = h / 2 - dy;
    band.endX = band.centre + dx;
    band.endY = h / 2 + dy;
    return band;
}

} // namespace quillmere::theme
