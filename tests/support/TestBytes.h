// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Message bytes for tests and benchmarks: written as hex, completed with their checksum, or packed
// into 7-bit data the way the synthesizer sends it.

#include "ByteArray.h"

#include <sstream>
#include <string>

// "50 06 05" -> bytes
inline ByteArray Bytes(const std::string &hex) {
    ByteArray out;
    std::istringstream in(hex);
    std::string tok;
    while (in >> tok)
        out.push_back(static_cast<std::uint8_t>(std::stoul(tok, nullptr, 16)));
    return out;
}

inline ByteArray WithChecksum(ByteArray body) {
    unsigned s = 0x23;
    for (auto b : body)
        s = (s + b) & 0x7F;
    body.push_back(static_cast<std::uint8_t>(s));
    return body;
}

// The inverse of Unpack7Bit: 8-bit data cut into 7-bit bytes, most significant bit first.
inline ByteArray Pack7Bit(const ByteArray &u) {
    ByteArray out;
    unsigned acc = 0, bits = 0;
    for (auto b : u) {
        acc = ((acc << 8) | b) & 0xFFFF;
        bits += 8;
        while (bits >= 7) {
            out.push_back(static_cast<std::uint8_t>((acc >> (bits - 7)) & 0x7F));
            bits -= 7;
        }
    }
    if (bits)
        out.push_back(static_cast<std::uint8_t>((acc << (7 - bits)) & 0x7F));
    return out;
}
