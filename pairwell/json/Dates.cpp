#include "pairwell/json/Dates.h"

#include <cmath>
#include <cstdio>

namespace pairwell::json {

namespace {
using namespace std::chrono;

std::optional<int> digits(std::string_view s, std::size_t pos, std::size_t count)
{
    if (pos + count > s.size())
        return std::nullopt;
    int v = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return std::nullopt;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}
// The clock counts nanoseconds in 64 bits, about 292 years either side of
// 1970. A peer's number can lie far outside that (1e300 is a valid JSON
// date); such an instant stops at the clock's end instead of overflowing it.
std::optional<SystemTime> beyondClock(double secondsSince1970)
{
    constexpr double kReach = 9.2e9; // seconds, with room for the fraction and the epoch shift
    if (!(secondsSince1970 > -kReach))
        return SystemTime::min();
    if (!(secondsSince1970 < kReach))
        return SystemTime::max();
    return std::nullopt;
}
} // namespace

double secondsSince2001(SystemTime t)
{
    return duration<double>(t.time_since_epoch()).count() - kSecondsFrom1970To2001;
}

SystemTime fromSecondsSince2001(double seconds)
{
    if (const auto outside = beyondClock(seconds + kSecondsFrom1970To2001))
        return *outside;
    // Whole and fractional parts apart: a double of nanoseconds since 1970
    // has lost the last digits already.
    const double whole = std::floor(seconds);
    return SystemTime(std::chrono::seconds(static_cast<std::int64_t>(whole) + 978307200)
                      + round<system_clock::duration>(duration<double>(seconds - whole)));
}

double millisecondsSince1970(SystemTime t)
{
    return duration<double, std::milli>(t.time_since_epoch()).count();
}

SystemTime fromMillisecondsSince1970(double millis)
{
    if (const auto outside = beyondClock(millis / 1000))
        return *outside;
    const double whole = std::floor(millis);
    return SystemTime(milliseconds(static_cast<std::int64_t>(whole))
                      + round<system_clock::duration>(duration<double, std::milli>(millis - whole)));
}

std::string formatIso8601(SystemTime t)
{
    // Floored like the day below: truncating would move an instant just
    // before 1970 to the start of its day.
    const auto ms = floor<milliseconds>(t.time_since_epoch()).count();
    const year_month_day ymd{floor<days>(t)};
    const auto msOfDay = ((ms % 86400000) + 86400000) % 86400000;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ", int(ymd.year()),
                  unsigned(ymd.month()), unsigned(ymd.day()), static_cast<long long>(msOfDay / 3600000),
                  static_cast<long long>(msOfDay / 60000 % 60), static_cast<long long>(msOfDay / 1000 % 60),
                  static_cast<long long>(msOfDay % 1000));
    return buf;
}

std::optional<SystemTime> parseIso8601(std::string_view s)
{
    const auto y = digits(s, 0, 4), mo = digits(s, 5, 2), d = digits(s, 8, 2);
    const auto h = digits(s, 11, 2), mi = digits(s, 14, 2), se = digits(s, 17, 2);
    if (!y || !mo || !d || !h || !mi || !se || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':'
        || s[16] != ':')
        return std::nullopt;
    const year_month_day ymd{year(*y), month(unsigned(*mo)), day(unsigned(*d))};
    if (!ymd.ok() || *h > 23 || *mi > 59 || *se > 60)
        return std::nullopt;
    std::size_t pos = 19;
    nanoseconds fraction{0};
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        const std::size_t start = pos;
        long long scale = 100000000;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            fraction += nanoseconds((s[pos] - '0') * scale);
            scale /= 10;
            ++pos;
        }
        if (pos == start)
            return std::nullopt;
    }
    if (pos >= s.size())
        return std::nullopt;
    minutes offset{0};
    if (s[pos] == 'Z') {
        ++pos;
    } else if (s[pos] == '+' || s[pos] == '-') {
        const auto oh = digits(s, pos + 1, 2), om = digits(s, pos + 4, 2);
        if (!oh || !om || s[pos + 3] != ':' || *oh > 23 || *om > 59)
            return std::nullopt;
        offset = hours(*oh) + minutes(*om);
        if (s[pos] == '-')
            offset = -offset;
        pos += 6;
    } else {
        return std::nullopt;
    }
    if (pos != s.size())
        return std::nullopt;
    const sys_seconds utc = sys_days(ymd) + hours(*h) + minutes(*mi) + seconds(*se) - offset;
    // The clock counts nanoseconds in 64 bits (about 1677–2262): an instant
    // outside would overflow it, so it names no time here. The instant is
    // checked, not the year written, so every instant read writes back as
    // text that reads again.
    if (utc <= time_point_cast<seconds>(SystemTime::min()) || utc >= time_point_cast<seconds>(SystemTime::max()))
        return std::nullopt;
    return time_point_cast<system_clock::duration>(utc) + fraction;
}

} // namespace pairwell::json
