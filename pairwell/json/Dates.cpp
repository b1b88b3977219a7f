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
} // namespace

double secondsSince2001(SystemTime t)
{
    return duration<double>(t.time_since_epoch()).count() - kSecondsFrom1970To2001;
}

SystemTime fromSecondsSince2001(double seconds)
{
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
    const double whole = std::floor(millis);
    return SystemTime(milliseconds(static_cast<std::int64_t>(whole))
                      + round<system_clock::duration>(duration<double, std::milli>(millis - whole)));
}

std::string formatIso8601(SystemTime t)
{
    const auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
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
    // The clock counts nanoseconds in 64 bits: years outside about 1678–2261
    // would overflow it, so they name no instant here.
    if (!ymd.ok() || *h > 23 || *mi > 59 || *se > 60 || *y < 1678 || *y > 2261)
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
    const auto local = sys_days(ymd) + hours(*h) + minutes(*mi) + seconds(*se);
    return time_point_cast<system_clock::duration>(local - offset + fraction);
}

} // namespace pairwell::json
