#pragma once

// The first fields of a backfill line (SYMBOL,YYYYMMDD,HH:MM[:SS],OPEN,HIGH,LOW,CLOSE[,...]), split without a copy.
#include <array>
#include <string_view>

namespace BarFields {

inline bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

inline bool allDigits(std::string_view text)
{
    for (const char c : text) {
        if (!isDigit(c))
            return false;
    }
    return true;
}

inline std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The symbol, date, time and the four prices.
constexpr int count = 7;
using Fields = std::array<std::string_view, count>;

// The line's first seven fields, each trimmed; false when it has fewer.
inline bool split(std::string_view line, Fields& fields)
{
    for (int i = 0; i < count; ++i) {
        const size_t comma = line.find(',');
        fields[static_cast<size_t>(i)] = trimmed(line.substr(0, comma));
        if (comma == std::string_view::npos)
            return i == count - 1;
        line.remove_prefix(comma + 1);
    }
    return true;
}

} // namespace BarFields
