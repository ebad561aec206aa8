#pragma once
// Appending numbers to texts without streams or temporary strings.

#include <cstdint>
#include <string>

namespace text {

inline constexpr char kHexDigits[] = "0123456789ABCDEF";

// "%.2x" of a byte: two upper-case hexadecimal digits.
inline void AppendHex2(std::string &out, std::uint8_t b) {
    out += kHexDigits[b >> 4];
    out += kHexDigits[b & 15];
}

// "%.2x" of any non-negative number: at least two digits.
inline void AppendHex(std::string &out, unsigned v) {
    char buf[16];
    int n = 0;
    do {
        buf[n++] = kHexDigits[v & 15];
        v >>= 4;
    } while (v != 0);
    if (n < 2)
        buf[n++] = '0';
    while (n > 0)
        out += buf[--n];
}

// "%d", or "%.2d" with minDigits 2.
inline void AppendDec(std::string &out, long long v, int minDigits = 1) {
    char buf[24];
    int n = 0;
    unsigned long long u = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    do {
        buf[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    while (n < minDigits)
        buf[n++] = '0';
    if (v < 0)
        out += '-';
    while (n > 0)
        out += buf[--n];
}

inline std::string Dec(long long v) {
    std::string s;
    AppendDec(s, v);
    return s;
}

} // namespace text
