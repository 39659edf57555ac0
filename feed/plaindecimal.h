#pragma once

#include <QtGlobal>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <system_error>

// A plain decimal's value by the general method: std::nullopt unless it fits a finite double.
inline std::optional<double> readPlainDecimalInFull(const char* begin, const char* end)
{
    double value = 0;
    const auto result = std::from_chars(begin, end, value);
    if (result.ec != std::errc() || result.ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The plain decimal form the vendor's services write ("-1234.25": an optional minus, digits, and optionally a
// point with digits), read straight from the bytes. Anything else, or a value that does not fit a finite
// double, is std::nullopt, for the caller's own (slower, more forgiving) rule. Inlined: a quote table reads
// thousands of them an answer.
Q_ALWAYS_INLINE std::optional<double> readPlainDecimal(const char* begin, const char* end)
{
    const bool negative = begin < end && *begin == '-';
    const char* p = begin + (negative ? 1 : 0);
    const char* digits = p;
    std::uint64_t mantissa = 0; // the digits without the point, while they fit
    int significant = 0; // digits from the first that is not 0
    const auto readDigits = [&] {
        for (; p < end && static_cast<unsigned char>(*p - '0') <= 9; ++p) {
            const unsigned digit = static_cast<unsigned>(*p - '0');
            if (significant > 0 || digit != 0)
                ++significant;
            if (significant <= 19)
                mantissa = mantissa * 10 + digit;
        }
    };
    readDigits();
    bool plain = p > digits;
    std::ptrdiff_t fractionDigits = 0;
    if (plain && p < end && *p == '.') {
        const char* fraction = ++p;
        readDigits();
        fractionDigits = p - fraction;
        plain = fractionDigits > 0;
    }
    if (!plain || p != end)
        return std::nullopt;

    // Digits that a double holds exactly, divided by a power of ten that it holds exactly, give the correctly
    // rounded value in one rounding: the same double as from_chars, without its general method. (More than 19
    // significant digits leave a mantissa past 2^53.)
    static constexpr double powersOfTen[] = { 1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13,
        1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22 };
    if (FLT_EVAL_METHOD == 0 && mantissa <= (std::uint64_t(1) << 53) && fractionDigits <= 22) {
        const double value = static_cast<double>(mantissa) / powersOfTen[fractionDigits];
        return negative ? -value : value;
    }
    return readPlainDecimalInFull(begin, end);
}
