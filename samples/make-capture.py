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
