// Lines built at random from the fragments that matter are searched both by our matcher and by Python's re
// with the game's pattern; the two must agree on every one.
#include "journal/reagent_line.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>
#include <random>

using namespace alembra;

namespace {

// Odd-numbered lines follow the game's shape and get a short tail, even ones are free mixtures.
// The fixed seed makes a failure repeatable: a line named in a message comes back on the next run
// with the same standard library.
std::vector<std::string> random_lines(std::size_t count) {
    // No fragment holds a newline, because each line travels to Python as one line of a file. The
    // non-ASCII fragments are complete UTF-8 sequences, so however they are joined the result
    // stays decodable.
    static const char* const fragments[] = {"[",
                                            "]",
                                            "12/15/2026 10:04",
                                            "1",
                                            "12",
                                            "/",
                                            ":",
                                            " ",
                                            "  ",
                                            "\t",
                                            "\xc2\xa0",
                                            "\xe2\x80\x83",
                                            "\x1c",
                                            "\xc2\x85",
                                            "Sistema: Hai raccolto : ",
                                            "Sistema:",
                                            " Hai raccolto : ",
                                            "Hai raccolto",
                                            "3",
                                            "007",
                                            "\xd9\xa3",
                                            "\xc2\xb2",
                                            "Erba",
                                            "x",
                                            "\xe2\x9c\xbf",
                                            "[12/15/2026 10:04]",
                                            "[99/99/9999 99:99]"};
    std::mt19937 random(20261215);
    // Both bounds are inclusive, hence the - 1: the 27 fragments give the indices 0 to 26.
    std::uniform_int_distribution<std::size_t> pick(0, std::size(fragments) - 1), length(1, 14);
    // Half the lines follow the game's shape with some pieces swapped for random ones, half are free mixtures.
    static const char* const shape[] = {"x ", "[12/15/2026 10:04]", "  ", "Sistema: Hai raccolto : ", "3", " ", "Erba"};
    std::bernoulli_distribution swap(0.15);
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < count; ++i) {
        std::string line;
        if (i % 2) {
            for (const char* piece : shape)
                line += swap(random) ? fragments[pick(random)] : piece;
        }
        // A drawn length of 1 to 14 is used as it is on even lines. On odd lines the division
        // leaves 0 to 3, so 14 gives three extra pieces and 3 gives none; after an intact shape
        // they just lengthen the name.
        for (std::size_t n = length(random) / (i % 2 ? 4 : 1); n > 0; --n)
            line += fragments[pick(random)];
        lines.push_back(line);
    }
    return lines;
}

TEST(ReagentLineReference, AgreesWithPythonsRe) {
    const auto lines = random_lines(20000);
    TempDir dir;
    std::string all;
    for (const auto& line : lines)
        all += line + "\n";
    dir.append("lines.txt", all);
    dir.append("pattern.txt", std::string(REAGENT_RE)); // Python reads the program's own pattern

    const std::string command =
        "python3 " REFERENCE_MATCHER " " + (dir / "pattern.txt").string() + " " + (dir / "lines.txt").string();
    // The deleter closes the pipe and waits for Python also when an ASSERT leaves the test early.
    std::unique_ptr<FILE, int (*)(FILE*)> python(popen(command.c_str(), "r"), pclose);
    ASSERT_TRUE(python);
    std::string output;
    char buffer[65536];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, python.get())) > 0;)
        output.append(buffer, n);

    std::size_t at = 0, matches = 0;
    // Python's answers are read in step with the lines: one line of JSON each, null for no match,
    // otherwise an array with the quantity at 1 and the name at 2.
    for (const auto& line : lines) {
        const std::size_t end = output.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "python ended early";
        const auto expected = nlohmann::json::parse(output.substr(at, end - at));
        at = end + 1;
        const auto got = search_reagent_line(line);
        ASSERT_EQ(got.has_value(), !expected.is_null()) << line;
        if (!got) continue;
        ++matches;
        EXPECT_EQ(got->quantity, expected[1].get<std::string>()) << line;
        EXPECT_EQ(got->name, expected[2].get<std::string>()) << line;
    }
    // A shaped line stays intact with a chance of 0.85^7, about 0.32, so some 3200 of the 10000
    // shaped lines are expected to match, well above this bound.
    EXPECT_GT(matches, 2000u); // the fragments do make matches
}

} // namespace
