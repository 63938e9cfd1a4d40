// The reader under random and hostile files: every one read or refused,
// never a crash, a hang or a read out of bounds (run under ASan/UBSan).
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "record/record_reader.h"

using namespace thermoreg;

namespace {

// Either a record that holds what a record must, or a refusal that words.
void ExpectReadOrRefused(const std::string& text, const RecordColumns& columns = {}) {
    const RecordResult result = ReadRecord(text, columns);
    if (const auto* e = std::get_if<RecordError>(&result)) {
        EXPECT_FALSE(RecordErrorMessage(*e, RecordLanguage::English, e->field).empty());
        EXPECT_FALSE(RecordErrorMessage(*e, RecordLanguage::Russian, e->field).empty());
        EXPECT_LE(e->field.size(), 200u);
        return;
    }
    const MeasuredRecord& r = std::get<MeasuredRecord>(result);
    ASSERT_GE(r.Size(), kMinRecordSamples);
    ASSERT_EQ(r.input.size(), r.Size());
    ASSERT_EQ(r.output.size(), r.Size());
    for (std::size_t i = 1; i < r.Size(); ++i) ASSERT_LT(r.time[i - 1], r.time[i]);
}

std::string RandomText(std::mt19937_64& rng, std::size_t length, std::string_view alphabet) {
    std::string s(length, ' ');
    for (char& c : s) c = alphabet[rng() % alphabet.size()];
    return s;
}

TEST(RecordFuzz, RandomFilesAreReadOrRefused) {
    std::mt19937_64 rng(20270101);
    const std::string numberish = "0123456789.,;\t\n\r-+eE #naif x";
    for (int i = 0; i < 3000; ++i) {
        const std::size_t length = rng() % 2000;
        std::string text = i % 3 == 0 ? RandomText(rng, length, numberish) : std::string();
        if (i % 3 == 1) {
            // Nearly good files with one thing broken.
            for (int k = 0; k < 30; ++k)
                text += std::to_string(k) + (i % 2 ? ";" : ",") + std::to_string(k > 4) + (i % 2 ? ";" : ",") +
                        std::to_string(rng() % 100) + "\n";
            if (!text.empty()) text[rng() % text.size()] = char(rng() % 256);
        }
        if (i % 3 == 2)
            for (std::size_t k = 0; k < length; ++k) text += char(rng() % 256);  // binary
        RecordColumns columns;
        if (i % 7 == 0) columns = {std::to_string(rng() % 5), "2", std::to_string(rng() % 5)};
        ExpectReadOrRefused(text, columns);
    }
}

TEST(RecordFuzz, HostileFilesAreReadOrRefused) {
    const std::string good = [] {
        std::string s;
        for (int k = 0; k < 30; ++k) s += std::to_string(k) + "," + std::to_string(k > 3) + ",1\n";
        return s;
    }();
    std::string millionColumns(2000000, ',');
    for (std::size_t i = 0; i < millionColumns.size(); i += 2) millionColumns[i] = '7';
    const std::string hostile[] = {
        std::string(10000000, '1'),                               // one huge field, no line end
        std::string(5000000, '1') + "," + std::string(5000000, '2') + ",3\n" + good,
        millionColumns,                                            // a million columns, no end
        "t" + millionColumns + "\n" + good,                        // a header of a million names
        millionColumns + "\n" + millionColumns + "\n",
        std::string(3000000, '\n'),                                // only line ends
        std::string(3000000, '#'),
        std::string(1000000, '\0') + good,
        "\xEF\xBB\xBF" + good,                                     // a byte-order mark
        good + std::string(100000, ' '),
        std::string(2000000, ';'),
        std::string(2000000, '\t') + "\n" + good,
        "1e" + std::string(100000, '9') + ",0,0\n" + good,
        std::string(1000, '0') + "1,0,0\n" + good,
        "-" + std::string(99, '9') + ",0,0\n" + good,
    };
    for (const std::string& text : hostile) ExpectReadOrRefused(text);
    ExpectReadOrRefused(millionColumns + "\n", {"1", "999999", "1000000"});
    ExpectReadOrRefused(good, {"1", "2", "4294967297"});
    ExpectReadOrRefused(good, {"1", "2", std::string(1000, '9')});
}

}  // namespace
