// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Korvane's own JACK client for one input: each message is stamped by its frame (the cycle's frame
// time plus its offset), mapped onto the steady clock, so the events of one cycle keep their gaps.
// The process callback takes no lock and allocates nothing: it copies the messages into a
// lock-free ring that a thread of the port empties into the sink.

#include "MidiBackend.h"

#include <memory>
#include <string>

// Registers the input port clientName:portName, under exactly that client name. With a device (a
// JACK output port's full name), connects it to that port; Start fails and Alive is false while
// they are not connected. Without one the port is Korvane's own, for others to connect to. nullptr
// when JACK refuses (no server, a client name another client has, a device it cannot connect).
// The sink is called on the port's thread.
std::unique_ptr<IMidiPort> OpenJackMidiInput(const std::string &clientName, const std::string &portName,
                                             const std::string &device, IMidiBackend::RawSink sink);
