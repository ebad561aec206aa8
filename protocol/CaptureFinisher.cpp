// SPDX-License-Identifier: GPL-3.0-or-later
#include "CaptureFinisher.h"

#include "Smf.h"
#include "SmfLayout.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using smf::SystemError;

namespace {

// A capture's lock is taken on an open file, but the finished form replaces a name: the name must
// still hold the locked file, or another file took its place (another finisher's, a new recording's).
bool NameHoldsFile(const std::string &path, int fd) {
    struct stat named {};
    struct stat opened {};
    return ::stat(path.c_str(), &named) == 0 && ::fstat(fd, &opened) == 0 && named.st_dev == opened.st_dev &&
           named.st_ino == opened.st_ino;
}

// The rename is in the folder's entries: only once they are on the disk does a crash no longer
// bring the recording back, or lose the capture altogether.
void SyncFolderOf(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error(SystemError("cannot sync the folder", folder));
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL; // a file system that cannot sync folders
    const int err = errno;
    ::close(fd);
    errno = err;
    if (!synced)
        throw std::runtime_error(SystemError("cannot sync the folder", folder));
}

// Thrown by Replace when the name no longer holds the locked file.
struct ENameMoved {};

} // namespace

std::uint64_t TCaptureFinisher::Replace(int lockedFd, const std::string &note) {
    const std::string part = Path_ + ".finishing";
    int out = -1;
    std::uint64_t count = 0;
    try {
        out = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (out < 0)
            throw std::runtime_error(SystemError("cannot create", part));
        count = WriteFinalCapture(out, part, Path_, lockedFd, note);
        if (::fsync(out) != 0)
            throw std::runtime_error(SystemError("cannot write", part));
        const int closed = ::close(out);
        out = -1;
        if (closed != 0)
            throw std::runtime_error(SystemError("cannot write", part));
        if (lockedFd >= 0 && !NameHoldsFile(Path_, lockedFd))
            throw ENameMoved{};
        if (::rename(part.c_str(), Path_.c_str()) != 0)
            throw std::runtime_error(SystemError("cannot replace", Path_));
    } catch (...) {
        if (out >= 0)
            ::close(out);
        ::unlink(part.c_str());
        throw;
    }
    SyncFolderOf(Path_);
    return count;
}

std::uint64_t TCaptureFinisher::ReplaceOwnRecording(const std::string &note) {
    return Replace(-1, note);
}

bool TCaptureFinisher::FinishAbandoned(std::uint64_t *events) {
    // The name is opened again when another file takes its place meanwhile; a place that keeps
    // changing is given up on.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = ::open(Path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw std::runtime_error(SystemError("cannot open", Path_));
        struct TCloser {
            int Fd;
            ~TCloser() { ::close(Fd); }
        } closer{fd};
        // A writer holds this lock while it records: its capture is not finished behind its back.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
            throw ECaptureBusy(Path_ + " is being recorded by another program");
        if (!NameHoldsFile(Path_, fd))
            continue;
        if (!IsRecordingFormFd(fd))
            return false;
        try {
            const std::uint64_t count = Replace(fd, {});
            if (events)
                *events = count;
            return true;
        } catch (const ENameMoved &) {
        }
    }
    throw std::runtime_error("cannot finish " + Path_ + ": another file keeps taking its place");
}
