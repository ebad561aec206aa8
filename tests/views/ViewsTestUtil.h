#pragma once
// Message bytes for driving the sheets through the interpreter, and saving what a sheet looks like.

#include "ByteArray.h"
#include "Interpreter.h"

#include <QString>
#include <QWidget>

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

// Packs 8-bit data into 7-bit bytes the way the synthesizer sends it.
inline ByteArray Pack7Bit(const ByteArray &u) {
    ByteArray out;
    unsigned acc = 0, bits = 0;
    for (auto b : u) {
        acc = ((acc << 8) | b) & 0xFFFF;
        bits += 8;
        while (bits >= 7) {
            out.push_back((acc >> (bits - 7)) & 0x7F);
            bits -= 7;
        }
    }
    if (bits)
        out.push_back((acc << (7 - bits)) & 0x7F);
    return out;
}

inline std::string Interpret(const ByteArray &payload) {
    return InterpretSysex(payload).Meaning;
}

// With KORVANE_SHOTS set to a folder, saves what the widget looks like there.
inline void SaveShot(QWidget &w, const QString &name) {
    const QByteArray dir = qgetenv("KORVANE_SHOTS");
    if (!dir.isEmpty())
        w.grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
}
