#include "pairwell/ordering/TaskCreationOrder.h"

#include <cstddef>

namespace pairwell::TaskCreationOrder {

namespace {

using namespace std::chrono;

// `count` ASCII digits at `pos`, or -1.
int digits(std::string_view s, std::size_t pos, std::size_t count)
{
    if (pos + count > s.size())
        return -1;
    int v = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

bool at(std::string_view s, std::size_t pos, char c)
{
    return pos < s.size() && s[pos] == c;
}

// "Z", "+hhmm" or "+hh:mm" from `pos` to the end of the text.
std::optional<minutes> zoneOffset(std::string_view s, std::size_t pos)
{
    if (at(s, pos, 'Z'))
        return pos + 1 == s.size() ? std::optional<minutes>(0) : std::nullopt;
    if (!at(s, pos, '+') && !at(s, pos, '-'))
        return std::nullopt;
    const std::size_t minutesAt = at(s, pos + 3, ':') ? pos + 4 : pos + 3;
    const int h = digits(s, pos + 1, 2), m = digits(s, minutesAt, 2);
    if (h < 0 || m < 0 || h > 23 || m > 59 || minutesAt + 2 != s.size())
        return std::nullopt;
    const minutes offset = hours(h) + minutes(m);
    return s[pos] == '-' ? -offset : offset;
}

} // namespace

std::optional<Instant> date(std::string_view s)
{
    const int y = digits(s, 0, 4), mo = digits(s, 5, 2), d = digits(s, 8, 2);
    const int h = digits(s, 11, 2), mi = digits(s, 14, 2), se = digits(s, 17, 2);
    if (y < 0 || mo < 0 || d < 0 || h < 0 || mi < 0 || se < 0 || !at(s, 4, '-') || !at(s, 7, '-') || !at(s, 10, 'T')
        || !at(s, 13, ':') || !at(s, 16, ':'))
        return std::nullopt;
    const year_month_day ymd{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
    if (!ymd.ok() || h > 23 || mi > 59 || se > 59)
        return std::nullopt;

    std::size_t pos = 19;
    milliseconds fraction{0};
    if (at(s, pos, '.')) {
        const std::size_t start = ++pos;
        // Digits beyond the millisecond are read and dropped.
        for (int scale = 100; pos < s.size() && s[pos] >= '0' && s[pos] <= '9'; ++pos, scale /= 10)
            fraction += milliseconds((s[pos] - '0') * scale);
        if (pos == start)
            return std::nullopt;
    }
    const auto offset = zoneOffset(s, pos);
    if (!offset)
        return std::nullopt;
    return Instant(sys_days(ymd)) + hours(h) + minutes(mi) + seconds(se) + fraction - *offset;
}

std::optional<bool> precedes(bool urgent, std::optional<Instant> createdAt, bool otherUrgent,
                             std::optional<Instant> otherCreatedAt)
{
    if (urgent != otherUrgent)
        return urgent;
    const Instant mine = createdAt.value_or(kDistantPast);
    const Instant other = otherCreatedAt.value_or(kDistantPast);
    if (mine == other)
        return std::nullopt;
    return mine > other;
}

} // namespace pairwell::TaskCreationOrder
