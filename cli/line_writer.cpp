/*
 * Buffers whole lines for a file descriptor and keeps the first write error, after which every Put
 * and Flush fails at once.
 */
#include "line_writer.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace thermoreg {

LineWriter::LineWriter(int fd, std::size_t capacity) : fd_(fd), buffer_(capacity) {}

bool LineWriter::Put(std::string_view lines) {
    if (Failed()) return false;
    // What is buffered goes out first, to keep the order; a piece larger than the whole buffer is
    // then written directly.
    if (used_ + lines.size() > buffer_.size()) {
        if (!Flush()) return false;
        if (lines.size() > buffer_.size()) return Write(lines);
    }
    std::memcpy(buffer_.data() + used_, lines.data(), lines.size());
    used_ += lines.size();
    return true;
}

bool LineWriter::Flush() {
    if (Failed()) return false;
    const bool ok = Write({buffer_.data(), used_});
    used_ = 0;
    return ok;
}

bool LineWriter::Write(std::string_view bytes) {
    // A signal may cut a write short; the rest follows, so the line that was
    // begun is finished.
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so EIO stands in and Failed() becomes true.
            error_ = n < 0 ? errno : EIO;
            if (onFailure_) onFailure_();
            return false;
        }
        bytes.remove_prefix(std::size_t(n));
    }
    return true;
}

}  // namespace thermoreg
