#pragma once

#include <algorithm>
#include <vector>

// The minimum and the median of one figure over a scenario's runs, leaving
// out runs that delivered no frame.
struct Spread {
    double min = 0;
    double median = 0;
};

template <typename Run, typename Figure>
Spread spreadOf(const std::vector<Run>& runs, Figure figure) {
    std::vector<double> values;
    for (const Run& run : runs) {
        if (run.frames > 0) {
            values.push_back(figure(run));
        }
    }
    if (values.empty()) {
        return {};
    }
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2]};
}
