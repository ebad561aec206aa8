#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes capture.syx: a short session between the synthesizer and its editor, raw MIDI bytes.

Bodies marked 'cs' get their checksum appended; the others are used as captured."""
import os

def cs(body):
    s = 0x23
    for b in body:
        s = (s + b) & 0x7F
    return body + [s]

def sysex(body):
    return [0xF0, 0x33] + body + [0xF7]

H = lambda s: [int(x, 16) for x in s.split()]

messages = [
    sysex(H("00 06 00 03 04")),                       # version request
    sysex(H("03 06 01 03 04")),                       # version reply, slot bits set
    [0xF8],                                           # timing clock: dropped
    sysex(H("50 06 05 39 37")),                       # lights, checksum ok
    sysex(H("50 06 05 39 00")),                       # lights, checksum wrong
    sysex(H("14 00 00")),                             # unknown opcode
    sysex(H("5C 06 41 0A 01 02 03 56")),              # request patch
    sysex(H("4D 06 05 40 02 01 00 40")),              # parameter change
    [0x90, 0x3C, 0x64, 0x3E, 0x50],                   # two note-ons, running status
    sysex(H("50 06 05 05 01 02 03 04 0D")),           # voice counts
    sysex(H("7C 06 41 00 22 5F 07 42 0F 7D 20 26 18 2C 22 01 44 00 00 00 04 20 00 10 00 26 00 07")),
    sysex(H("78 06 05 01 22 5F 07 42 0F 7D 20 26 18 2C 22 01 44 00 00 00 04 20 00 10 00 26 00 03 "
            "43 01 10 00 14 08 02 00 00 00 3D")),     # synth settings with status
    sysex(H("7E 06 05 10 12 30 00 7F 44 15 46 00 64 55 28 7D")),  # patch settings, slot C
    sysex(cs(H("5C 06 05 26 13"))),                   # knob assign change pedal
    sysex(cs(H("79 06 05 25 20"))),                   # section info, slot B
    sysex(cs(H("5E 06 41 14 01 02"))),                # patch list
    sysex(cs(H("58 06 00 00 00"))),                   # ack
    [0xB0, 0x07, 0x64, 0xC0, 0x05, 0xE0, 0x00, 0x40, 0x80, 0x3C, 0x00],
    [0xFE],                                           # active sensing: dropped
]

data = bytes(b for m in messages for b in m)
here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "capture.syx"), "wb") as f:
    f.write(data)

# capture.mid: the same session as the monitor records it (a track per side, one tick = 1 ms),
# with the editor's requests on the "pc" side and 25 ms between messages.
PC_SIDE = {0, 6, 7, 13}

def vlq(v):
    out = [v & 0x7F]
    v >>= 7
    while v:
        out.insert(0, 0x80 | (v & 0x7F))
        v >>= 7
    return out

def track(name, events, tempo=False):
    body = [0x00, 0xFF, 0x03, len(name)] + list(name.encode())
    if tempo:
        body += [0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40]
    last = 0
    for t, m in events:
        body += vlq(t - last)
        last = t
        body += ([0xF0] + vlq(len(m) - 1) + m[1:]) if m[0] == 0xF0 else m
    body += [0x00, 0xFF, 0x2F, 0x00]
    return b"MTrk" + len(body).to_bytes(4, "big") + bytes(body)

def split(m):  # a byte run of several channel messages, as single messages
    out, i = [], 0
    while i < len(m):
        n = 2 if (m[i] & 0xE0) == 0xC0 else 3
        out.append(m[i:i + n])
        i += n
    return out

sides = {0: [], 1: []}
t = 0
for i, m in enumerate(messages):
    if m[0] in (0xF8, 0xFE):
        continue
    if m[0] != 0xF0 and len(m) > 3:  # running status in the raw capture
        m = [0x90, 0x3C, 0x64, 0x90, 0x3E, 0x50] if m[0] == 0x90 else m
    parts = [m] if m[0] == 0xF0 else split(m)
    for p in parts:
        sides[0 if i in PC_SIDE else 1].append((t, p))
        t += 25
header = b"MThd" + bytes([0, 0, 0, 6, 0, 1, 0, 2, 0x03, 0xE8])
with open(os.path.join(here, "capture.mid"), "wb") as f:
    f.write(header + track("nm", sides[1], tempo=True) + track("pc", sides[0]))
