// Output to a file descriptor in whole lines: what is buffered goes out only
// where a line ends, so output that stops for any reason (a signal, a full
// disk) ends on a complete line. The first failed write is kept, and
// nothing is written after it.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace thermoreg {

class LineWriter {
public:
    explicit LineWriter(int fd, std::size_t capacity = 1 << 16);

    // Called once, at the first failed write.
    void OnFailure(std::function<void()> onFailure) { onFailure_ = std::move(onFailure); }

    // `lines`: one or more whole lines, each ending in '\n'. May write out
    // what was buffered before; false once a write has failed.
    bool Put(std::string_view lines);
    // Writes out everything buffered; false once a write has failed.
    bool Flush();

    bool Failed() const { return error_ != 0; }
    int Error() const { return error_; }  // errno of the failed write

private:
    bool Write(std::string_view bytes);

    int fd_;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
    int error_ = 0;
    std::function<void()> onFailure_;
};

}  // namespace thermoreg
