#include "ui/task/logic/ChartScale.h"

#include <algorithm>
#include <cmath>

namespace quillmere::task {

ChartScale ChartScale::of(std::span<const double> values)
{
    double lower = 0;
    double upper = 0;
    for (const double value : values) {
        lower = std::min(lower, value);
        upper = std::max(upper, value);
    }
    const double range = upper - lower == 0 ? 1 : upper - lower;
    return ChartScale{.lower = lower, .range = range, .origin = -lower / range};
}

ChartScale::Bar ChartScale::bar(double value, double width) const
{
    const double x0 = origin * width;
    const double barWidth = std::fabs(value / range) * width;
    return Bar{.x = value >= 0 ? x0 : x0 - barWidth, .width = barWidth};
}

double ChartScale::zeroLine(double width) const
{
    return std::min(origin * width, std::max(width - 1, 0.0));
}

} // namespace quillmere::task
