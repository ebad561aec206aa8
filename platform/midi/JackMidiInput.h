// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Korvane's own JACK client for one input. Each message is stamped by its frame (TFrameClock,
// FrameClock.h). The process callback hands each cycle to its TCycleAccount (CycleAccount.h),
// which notices missed cycles and copies the messages into a lock-free ring; it takes no lock and
// allocates nothing. A thread of the port empties the ring into the sinks.

#include "MidiBackend.h"

#include <cstdint>
#include <memory>
#include <string>

// Registers the input port clientName:portName, under exactly that client name. With a device (a
// JACK output port's full name), connects it to that port; Start fails and Alive is false while
// they are not connected. Without one the port is Korvane's own, for others to connect to. nullptr
// when JACK refuses (no server, a client name another client has, a device it cannot connect).
// The sinks are called on the port's thread.
std::unique_ptr<IMidiPort> OpenJackMidiInput(const std::string &clientName, const std::string &portName,
                                             const std::string &device, IMidiBackend::RawSink sink,
                                             IMidiBackend::GapSink gaps);

// For tests: the next process callback of every JACK input sleeps this long before it reads its
// port, as a callback held up by the machine would.
void StallNextJackCycleForTest(int milliseconds);
