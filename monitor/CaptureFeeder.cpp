// SPDX-License-Identifier: GPL-3.0-or-later
#include "CaptureFeeder.h"

#include "HexText.h"
#include "MidiStream.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace {

struct TCancelled {};

struct TFileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using TFile = std::unique_ptr<std::FILE, TFileCloser>;

TFile OpenOrThrow(const std::string &path) {
    TFile f(std::fopen(path.c_str(), "rb"));
    if (!f)
        throw std::runtime_error(std::strerror(errno));
    return f;
}

std::uint64_t FileSize(std::FILE *f) {
    if (std::fseek(f, 0, SEEK_END) != 0)
        return 0;
    const long size = std::ftell(f);
    std::rewind(f);
    return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

bool EndsWithNoCase(const std::string &s, const std::string &suffix) {
    if (s.size() < suffix.size())
        return false;
    return std::equal(suffix.begin(), suffix.end(), s.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

} // namespace

void ReadCaptureFile(const std::string &path, int defaultSource, const TCaptureSink &sink,
                     const std::function<void(double)> &progress) {
    auto report = [&](double share) {
        if (progress)
            progress(std::clamp(share, 0.0, 1.0));
    };
    TFile f = OpenOrThrow(path);
    const std::uint64_t size = FileSize(f.get());
    std::uint8_t head[4] = {};
    const std::size_t headCount = std::fread(head, 1, sizeof head, f.get());
    std::rewind(f.get());

    if (IsSmf(head, headCount)) {
        f.reset();
        // The tracks are read side by side, so bytes read say little; an SMF event takes about
        // five bytes, which gives a fair estimate of the share done.
        const double expected = std::max<double>(1, static_cast<double>(size) / 5.0);
        std::uint64_t count = 0;
        ReadSmfFile(path, defaultSource, [&](TCaptureEvent &&e) {
            if ((++count & 1023) == 0)
                report(std::min(0.99, static_cast<double>(count) / expected));
            sink(std::move(e));
        });
        report(1);
        return;
    }

    // Raw bytes or hexadecimal text; text is what has no byte at or above 0x80 among its first.
    bool binary = EndsWithNoCase(path, ".syx");
    for (std::size_t i = 0; i < headCount && !binary; ++i)
        binary = head[i] >= 0x80;
    TMidiStreamSplitter split([&](TMyMidiEvent &&e) { sink(TCaptureEvent{defaultSource, 0, std::move(e)}); });
    THexText hex;
    std::vector<char> buffer(1 << 16);
    std::vector<std::uint8_t> bytes;
    std::uint64_t done = 0;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), f.get())) > 0) {
        done += n;
        if (binary) {
            split.Feed(reinterpret_cast<const std::uint8_t *>(buffer.data()), n);
        } else {
            bytes.clear();
            const bool good = hex.Feed(buffer.data(), n, bytes);
            split.Feed(bytes); // the bytes before a bad token still count
            if (!good)
                throw std::runtime_error(hex.Error());
        }
        report(size ? static_cast<double>(done) / static_cast<double>(size) : 1.0);
    }
    if (std::ferror(f.get()))
        throw std::runtime_error(std::strerror(errno));
    if (!binary) {
        bytes.clear();
        if (!hex.Finish(bytes))
            throw std::runtime_error(hex.Error());
        split.Feed(bytes);
    }
    split.Finish();
    report(1);
}

TCaptureFeeder::TCaptureFeeder(std::string path, int defaultSource)
    : Thread_(
          [this, path = std::move(path), defaultSource]() mutable { Run(std::move(path), defaultSource); }) {}

TCaptureFeeder::~TCaptureFeeder() {
    Cancel();
    Thread_.join();
}

void TCaptureFeeder::Run(std::string path, int defaultSource) {
    std::string error;
    try {
        ReadCaptureFile(
            path, defaultSource,
            [this](TCaptureEvent &&e) {
                std::unique_lock lock(Lock_);
                Room_.wait(lock, [this] { return Queue_.size() < QueueCapacity || Cancelled_; });
                if (Cancelled_)
                    throw TCancelled{};
                Queue_.push_back(std::move(e));
            },
            [this](double share) { Progress_ = share; });
    } catch (const TCancelled &) {
    } catch (const std::exception &e) {
        error = e.what();
    } catch (...) {
        error = "unknown error";
    }
    std::lock_guard lock(Lock_);
    Error_ = std::move(error);
    Finished_ = true;
}

bool TCaptureFeeder::Take(std::vector<TCaptureEvent> &out, std::size_t max) {
    std::lock_guard lock(Lock_);
    const std::size_t n = std::min(max, Queue_.size());
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(std::move(Queue_.front()));
        Queue_.pop_front();
    }
    if (n > 0)
        Room_.notify_one();
    return !(Finished_ && Queue_.empty());
}

void TCaptureFeeder::Cancel() {
    {
        std::lock_guard lock(Lock_);
        Cancelled_ = true;
    }
    Room_.notify_all();
}

std::string TCaptureFeeder::Error() const {
    std::lock_guard lock(Lock_);
    return Error_;
}
