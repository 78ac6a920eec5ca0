/*
 * Elapsed seconds by a clock that is never set back, and a median for the timings.
 */
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using BenchClock = std::chrono::steady_clock;

inline double seconds_since(BenchClock::time_point begin) {
    return std::chrono::duration<double>(BenchClock::now() - begin).count();
}

/* Sorts its own copy; an even count gives the upper middle: {1, 2, 3, 4} gives 3. */
inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
