#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

// Short byte strings, as symbols and value texts are, compared and copied in a few loads and stores of their
// own bytes, without a call.

namespace ShortBytes {

// n bytes, sizeof(Word) <= n <= 2 * sizeof(Word), as their first and their last word (which may overlap).
template <typename Word> bool sameEnds(const char* p, const char* q, size_t n)
{
    Word p0, q0, p1, q1;
    std::memcpy(&p0, p, sizeof(Word));
    std::memcpy(&q0, q, sizeof(Word));
    std::memcpy(&p1, p + n - sizeof(Word), sizeof(Word));
    std::memcpy(&q1, q + n - sizeof(Word), sizeof(Word));
    return ((p0 ^ q0) | (p1 ^ q1)) == 0;
}

template <typename Word> void copyEnds(char* to, const char* from, size_t n)
{
    Word first, last;
    std::memcpy(&first, from, sizeof(Word));
    std::memcpy(&last, from + n - sizeof(Word), sizeof(Word));
    std::memcpy(to, &first, sizeof(Word));
    std::memcpy(to + n - sizeof(Word), &last, sizeof(Word));
}

} // namespace ShortBytes

// Whether two byte strings are equal.
inline bool sameBytes(std::string_view a, std::string_view b)
{
    const size_t n = a.size();
    if (n != b.size())
        return false;
    const char* p = a.data();
    const char* q = b.data();
    if (n > 16)
        return std::memcmp(p, q, n) == 0;
    if (n >= 8)
        return ShortBytes::sameEnds<std::uint64_t>(p, q, n);
    if (n >= 4)
        return ShortBytes::sameEnds<std::uint32_t>(p, q, n);
    return n == 0 || (p[0] == q[0] && p[n / 2] == q[n / 2] && p[n - 1] == q[n - 1]);
}

// Copies n bytes from `from` to `to`; the two do not overlap.
inline void copyBytes(char* to, const char* from, size_t n)
{
    if (n > 16) {
        std::memcpy(to, from, n);
    } else if (n >= 8) {
        ShortBytes::copyEnds<std::uint64_t>(to, from, n);
    } else if (n >= 4) {
        ShortBytes::copyEnds<std::uint32_t>(to, from, n);
    } else if (n > 0) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}
