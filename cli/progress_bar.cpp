/*
 * Draws the bar from the position and maximum, with the clock deciding whether a redraw is due.
 * Reach and Advance move the position and go through MaybeDraw; Finish draws the last state
 * regardless of the clock, but only after an earlier draw.
 */
#include "progress_bar.h"

#include <cstdint>

namespace thermoreg {

namespace {

constexpr auto kQuietStart = std::chrono::seconds(1);
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

}  // namespace

void ProgressBar::Start(int maximum) {
    maximum_ = maximum;
    started_ = lastDrawn_ = std::chrono::steady_clock::now();
}

void ProgressBar::Reach(int position) {
    position_ = position;
    MaybeDraw();
}

void ProgressBar::Advance(int amount) {
    position_ += amount;
    if ((position_ & 1023) == 0) MaybeDraw();
}

void ProgressBar::MaybeDraw() {
    if (terminal_ == nullptr) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - started_ < kQuietStart || now - lastDrawn_ < kRedrawEvery) return;
    lastDrawn_ = now;
    Draw();
}

void ProgressBar::Draw() {
    constexpr int kWidth = 40;
    // Multiplied in 64 bits, as the position times 40 or 100 can overflow an int. 250 of 1000
    // gives 10 marks and 25%; a maximum of 0 counts as done.
    const int filled = maximum_ > 0 ? int(std::int64_t(position_) * kWidth / maximum_) : kWidth;
    const int percent = maximum_ > 0 ? int(std::int64_t(position_) * 100 / maximum_) : 100;
    std::fprintf(terminal_, "\r[%.*s%*s] %3d%%", filled, "########################################",
                 kWidth - filled, "", percent);
    drawn_ = true;
    if (std::fflush(terminal_) != 0 || std::ferror(terminal_)) terminal_ = nullptr;
}

void ProgressBar::Finish() {
    if (drawn_ && terminal_ != nullptr) {
        Draw();
        if (terminal_ != nullptr) std::fputc('\n', terminal_), std::fflush(terminal_);
    }
    // Makes a second Finish, such as the destructor's, do nothing.
    drawn_ = false;
}

}  // namespace thermoreg
