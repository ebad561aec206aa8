// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Appending numbers to texts without streams or temporary strings.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace text {

// A growable text buffer with cheap appends: the interpreter writes a row's meaning here and
// copies it out once, instead of paying std::string's bookkeeping for every small piece.
class TextBuf {
public:
    TextBuf() { Grow(256); }
    TextBuf(const TextBuf &) = delete;
    TextBuf &operator=(const TextBuf &) = delete;

    void clear() { P_ = B_.data(); }
    std::size_t size() const { return static_cast<std::size_t>(P_ - B_.data()); }
    const char *data() const { return B_.data(); }
    char *data() { return B_.data(); }
    std::string str() const { return std::string(data(), size()); }

    // Room for n more characters, returned for writing; the caller fills all n.
    char *Extend(std::size_t n) {
        if (static_cast<std::size_t>(E_ - P_) < n)
            Grow(n);
        char *at = P_;
        P_ += n;
        return at;
    }
    void append(const char *s, std::size_t n) { std::memcpy(Extend(n), s, n); }
    void append(const char *s) { append(s, std::strlen(s)); }
    void append(std::size_t n, char c) { std::memset(Extend(n), c, n); }
    TextBuf &operator+=(char c) {
        *Extend(1) = c;
        return *this;
    }
    TextBuf &operator+=(const char *s) {
        append(s);
        return *this;
    }
    TextBuf &operator+=(const std::string &s) {
        append(s.data(), s.size());
        return *this;
    }

private:
    void Grow(std::size_t n) {
        const std::size_t used = B_.empty() ? 0 : size();
        B_.resize(std::max(B_.size() * 2, used + n + 64));
        P_ = B_.data() + used;
        E_ = B_.data() + B_.size();
    }
    std::vector<char> B_;
    char *P_ = nullptr;
    char *E_ = nullptr;
};

inline constexpr char kHexDigits[] = "0123456789ABCDEF";

// "%.2x" of a byte: two upper-case hexadecimal digits.
template <class Out> inline void AppendHex2(Out &out, std::uint8_t b) {
    out += kHexDigits[b >> 4];
    out += kHexDigits[b & 15];
}

// Untrusted bytes bound for a terminal: printable ASCII as it is, anything else - and the backslash,
// so that an escape cannot be forged - as \xHH.
template <class Out> inline void AppendEscaped(Out &out, std::string_view bytes) {
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += ch;
        } else {
            out += "\\x";
            AppendHex2(out, c);
        }
    }
}

// "%d", or "%.2d" with minDigits 2. Digits are formed backwards in a buffer and appended once;
// protocol bytes (below 1000) are written straight into a TextBuf.
template <class Out> inline void AppendDec(Out &out, long long v, int minDigits = 1) {
    if constexpr (std::is_same_v<Out, TextBuf>) {
        if (v >= 0 && v < 1000 && minDigits <= 3) {
            const unsigned u = static_cast<unsigned>(v);
            const int digits = std::max(minDigits, u >= 100 ? 3 : u >= 10 ? 2 : 1);
            char *p = out.Extend(static_cast<std::size_t>(digits));
            if (digits == 3)
                *p++ = static_cast<char>('0' + u / 100);
            if (digits >= 2)
                *p++ = static_cast<char>('0' + u / 10 % 10);
            *p = static_cast<char>('0' + u % 10);
            return;
        }
    }
    char buf[24];
    char *const end = buf + sizeof buf;
    char *p = end;
    unsigned long long u = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    do {
        *--p = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    while (end - p < minDigits)
        *--p = '0';
    if (v < 0)
        *--p = '-';
    out.append(p, static_cast<std::size_t>(end - p));
}

} // namespace text
