#pragma once

#include <charconv>
#include <cmath>
#include <optional>
#include <system_error>

// The plain decimal form the vendor's services write ("-1234.25": an optional minus, digits, and optionally a
// point with digits), read straight from the bytes. Anything else, or a value that does not fit a finite
// double, is std::nullopt, for the caller's own (slower, more forgiving) rule.
inline std::optional<double> readPlainDecimal(const char* begin, const char* end)
{
    const char* p = begin + (begin < end && *begin == '-' ? 1 : 0);
    const char* digits = p;
    while (p < end && *p >= '0' && *p <= '9')
        ++p;
    bool plain = p > digits;
    if (plain && p < end && *p == '.') {
        const char* fraction = ++p;
        while (p < end && *p >= '0' && *p <= '9')
            ++p;
        plain = p > fraction;
    }
    if (!plain || p != end)
        return std::nullopt;
    double value = 0;
    const auto result = std::from_chars(begin, end, value);
    if (result.ec != std::errc() || result.ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}
