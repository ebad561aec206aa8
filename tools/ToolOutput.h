// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The output of a command-line tool, every write checked: a full disk, /dev/full or a closed
// descriptor makes the run fail with a message and a non-zero status instead of passing for
// success. Standard output is collected here and written with write(2) in large pieces, so a
// failure is seen where it happens; standard error is written at once.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unistd.h>

class TToolOutput {
public:
    // The status of a run whose output could not be written.
    static constexpr int WriteFailed = 2;

    explicit TToolOutput(const char *program) : Program_(program) { Buf_.reserve(kLimit + 4096); }

    // Standard output, collected; written when enough is pending, by Flush, or by Exit.
    std::string &Buffer() { return Buf_; }
    void Out(std::string_view s) {
        Buf_.append(s);
        if (Buf_.size() >= kLimit)
            Flush();
    }
    // After appending to Buffer().
    void MaybeFlush() {
        if (Buf_.size() >= kLimit)
            Flush();
    }
    // Writes what is pending to standard output; a failure ends the run.
    void Flush() {
        if (!WriteFd(1, Buf_.data(), Buf_.size()))
            OutputFailed();
        Buf_.clear();
    }

    // A text on standard error, after what standard output holds so far (the order a terminal
    // shows). A failure is remembered: Exit then fails.
    void Err(std::string_view s) {
        Flush();
        if (!WriteFd(2, s.data(), s.size()))
            ErrFailed_ = true;
    }
    // "program: message" and a line end on standard error.
    void Say(const std::string &message) { Err(std::string(Program_) + ": " + message + "\n"); }
    [[noreturn]] void Fail(int status, const std::string &message) {
        Say(message);
        Exit(status);
    }

    // Ends the run: pending output is written; a failed write of either stream turns a
    // successful status into WriteFailed.
    [[noreturn]] void Exit(int status) {
        Flush();
        std::exit(status == 0 && ErrFailed_ ? WriteFailed : status);
    }

private:
    static constexpr std::size_t kLimit = 1 << 16;

    static bool WriteFd(int fd, const char *p, std::size_t n) {
        while (n > 0) {
            const ssize_t w = ::write(fd, p, n);
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            p += w;
            n -= static_cast<std::size_t>(w);
        }
        return true;
    }

    [[noreturn]] void OutputFailed() {
        const std::string text =
            std::string(Program_) + ": cannot write standard output: " + std::strerror(errno) + "\n";
        WriteFd(2, text.data(), text.size());
        std::_Exit(WriteFailed);
    }

    const char *Program_;
    std::string Buf_;
    bool ErrFailed_ = false;
};
