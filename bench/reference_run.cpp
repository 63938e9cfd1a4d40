// The run written out as plainly as it reads, printing the same lines as
// thermoreg-run: the baseline that thermoreg-run is timed against.
//   thermoreg-reference-run [TEMPERATURE X R F [SECONDS]]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "reference_model.h"

int main(int argc, char** argv) {
    const char* texts[5] = {"200", "5", "5", "5", "500"};  // temperature, X, R, F, time
    for (int i = 1; i < argc && i < 6; ++i) texts[i - 1] = argv[i];
    const int input = std::atoi(texts[0]);
    const int steps = std::atoi(texts[4]) * 100;
    static reference::Model model;
    model.Reset();
    for (int n = 1; n <= steps; ++n) {
        model.TimeStep(input);
        // The coordinates are read at every use, as the window's run does.
        const int r = std::atoi(texts[2]), x = std::atoi(texts[1]), f = std::atoi(texts[3]);
        const double t = (long double)n * 0.01L;
        (void)t;
        const int r2 = std::atoi(texts[2]), x2 = std::atoi(texts[1]), f2 = std::atoi(texts[3]);
        (void)r, (void)x, (void)f;
        std::puts(reference::Text(model.T[x2 - 1][r2 - 1][f2 - 1]).c_str());
    }
    return 0;
}
