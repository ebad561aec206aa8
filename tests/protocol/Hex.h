/*
 * Turns spaced hex text into bytes for tests and can append a checksum.
 */
#pragma once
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
    // Starts at 0x23 and keeps seven bits: 50 06 05 39 gives 37.
    unsigned s = 0x23;
    for (auto b : body)
        s = (s + b) & 0x7F;
    body.push_back(static_cast<std::uint8_t>(s));
    return body;
}
