// A program's output as its lines, for gtest tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Every line ends in a newline; a last one without fails the test.
inline std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    EXPECT_EQ(start, text.size()) << "last line without a newline";
    return lines;
}
