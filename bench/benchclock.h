// SPDX-FileCopyrightText: 2027 The orvicap developers
// SPDX-License-Identifier: MIT
#pragma once
// The wall clock the benchmarks time whole steps with, and the median they report.

#include <algorithm>
#include <chrono>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

} // namespace bench
