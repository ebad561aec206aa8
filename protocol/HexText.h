// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Hexadecimal byte text ("90 3C 40"), as the tools and the window's Open capture read it.

#include "Text.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

inline int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Hexadecimal text read piece by piece: a token may be split between two reads. Remembers where each
// token starts, so a bad one can be named by line and column.
class THexText {
public:
    // Appends the bytes of the complete tokens in text to out; false at a bad token.
    bool Feed(const char *text, std::size_t n, std::vector<std::uint8_t> &out) {
        for (std::size_t i = 0; i < n; ++i) {
            const char c = text[i];
            if (IsSpace(c)) {
                if (Len_ > 0 && !EndToken(out))
                    return false;
                if (c == '\n') {
                    ++Line_;
                    Column_ = 1;
                } else {
                    ++Column_;
                }
                continue;
            }
            if (Len_ == 0) {
                TokenLine_ = Line_;
                TokenColumn_ = Column_;
            }
            if (Len_ < kShown)
                Token_ += c;
            else if (Len_ == kShown)
                Token_ += "...";
            ++Len_;
            ++Column_;
            if (Len_ > kShown)
                return false; // long enough to know it is bad
        }
        return true;
    }
    bool Finish(std::vector<std::uint8_t> &out) { return Len_ == 0 || EndToken(out); }
    // The token is untrusted input bound for a terminal: what is not printable ASCII is escaped
    // (the "..." after a long one's start is printable).
    std::string Error() const {
        std::string shown;
        text::AppendEscaped(shown, Token_);
        return "line " + std::to_string(TokenLine_) + ", column " + std::to_string(TokenColumn_) +
               ": not a hexadecimal byte: '" + shown + "'";
    }

private:
    static constexpr std::size_t kShown = 32;

    bool EndToken(std::vector<std::uint8_t> &out) {
        const int hi = Len_ == 2 ? HexValue(Token_[0]) : -1;
        const int lo = Len_ == 2 ? HexValue(Token_[1]) : -1;
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
        Token_.clear();
        Len_ = 0;
        return true;
    }

    std::string Token_;
    std::size_t Len_ = 0;
    unsigned long long Line_ = 1, Column_ = 1, TokenLine_ = 0, TokenColumn_ = 0;
};
