// The runner's one progress bar, on a terminal (see ProgressBarWanted in
// console_view.h): "\r[####    ]  50%", 40 marks wide. It waits a second
// after Start so that short runs draw nothing, redraws at most every 0.1 s,
// and once drawn ends on its final state and a line end (Finish or the
// destructor). The bar only decorates: a terminal that takes no more gets
// no more, and nothing here touches the data lines.
#pragma once

#include <chrono>
#include <cstdio>

namespace thermoreg {

class ProgressBar {
public:
    // `terminal`: where the bar goes, or null for none.
    explicit ProgressBar(std::FILE* terminal) : terminal_(terminal) { Start(0); }
    ~ProgressBar() { Finish(); }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // The whole of the work, in steps; the second's wait starts here.
    void Start(int maximum);
    // The steps done so far; the clock is asked at each call.
    void Reach(int position);
    // `amount` more steps done; the clock is asked only every 1024 steps,
    // for callers that advance one step at a time.
    void Advance(int amount);
    // Draws the final state and ends the line, where the bar was drawn.
    void Finish();

private:
    void MaybeDraw();
    void Draw();

    std::FILE* terminal_;
    int maximum_ = 0;
    int position_ = 0;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point lastDrawn_;
};

}  // namespace thermoreg
