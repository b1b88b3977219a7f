#pragma once

#include <span>

namespace quillmere::task {

// Where a bar chart's zero lies and how far its bars reach: the range spans
// every value and zero; all-zero charts get a range of 1.
struct ChartScale
{
    double lower = 0;
    double range = 1;
    double origin = 0; // fraction of the bar area's width at which zero lies

    static ChartScale of(std::span<const double> values);
    // The bar of one value in an area `width` wide: its left edge and width.
    struct Bar
    {
        double x = 0;
        double width = 0;
    };
    Bar bar(double value, double width) const;
    // The zero line's left edge.
    double zeroLine(double width) const;
};

} // namespace quillmere::task
