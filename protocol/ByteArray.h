// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Bytes of one message body and the unpacked data inside it.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

using ByteArray = std::vector<std::uint8_t>;

// Reading past the end of a message body. It abandons the message being interpreted.
class ERangeError : public std::out_of_range {
public:
    ERangeError() : std::out_of_range("range error") {}
};

// A read-only window on bytes owned elsewhere; every read is checked.
struct ByteView {
    const std::uint8_t *Data = nullptr;
    std::size_t Size = 0;

    ByteView() = default;
    ByteView(const std::uint8_t *data, std::size_t size) : Data(data), Size(size) {}
    ByteView(const ByteArray &a) : Data(a.data()), Size(a.size()) {}

    std::uint8_t At(std::size_t i) const {
        if (i >= Size)
            throw ERangeError();
        return Data[i];
    }
};
