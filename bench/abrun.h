#pragma once

// The one way every benchmark here compares the project with its floor: the two run alternately
// (A B A B ...), so that a slow phase of the machine (another process, the page cache filling, the
// processor's clock) falls on both alike; each pair gives one ratio A/B, and what is reported is the
// median of those ratios with its spread (the lowest and the highest), next to the median times.
//
// A benchmark prints first what it compares with what (`printHeadline`), then one `report` per case.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point from)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Comparison
{
    std::vector<double> a;      // the project's times (ms), one per pair
    std::vector<double> b;      // the floor's times (ms), one per pair
    std::vector<double> ratios; // a[i] / b[i]

    double medianA() const { return median(a); }
    double medianB() const { return median(b); }
    double medianRatio() const { return median(ratios); }
    double lowRatio() const { return ratios.empty() ? 0 : *std::min_element(ratios.begin(), ratios.end()); }
    double highRatio() const { return ratios.empty() ? 0 : *std::max_element(ratios.begin(), ratios.end()); }
};

// Each function does one whole run and returns its time in milliseconds (it times only what is
// compared; setting up happens outside the returned time). At least five pairs are run.
inline Comparison alternate(int pairs, const std::function<double()> &runA, const std::function<double()> &runB)
{
    Comparison c;
    pairs = std::max(pairs, 5);
    for (int i = 0; i < pairs; ++i) {
        const double ta = runA();
        const double tb = runB();
        c.a.push_back(ta);
        c.b.push_back(tb);
        c.ratios.push_back(tb > 0 ? ta / tb : 0);
    }
    return c;
}

inline void printHeadline(const char *whatWithWhat)
{
    std::printf("%s\n", whatWithWhat);
}

// `goal`: the ratio the case must stay within (0: none; the line then says only what was measured).
inline void report(const char *what, const char *labelA, const char *labelB, const Comparison &c, double goal = 0)
{
    std::printf("%s, %zu pairs A B A B\n", what, c.ratios.size());
    std::printf("  A %-60s %9.2f ms\n", labelA, c.medianA());
    std::printf("  B %-60s %9.2f ms\n", labelB, c.medianB());
    if (goal > 0)
        std::printf("  ratio A/B median %.2f (spread %.2f-%.2f), goal <= %.2f: %s\n", c.medianRatio(), c.lowRatio(),
                    c.highRatio(), goal, c.medianRatio() <= goal ? "met" : "NOT MET");
    else
        std::printf("  ratio A/B median %.2f (spread %.2f-%.2f)\n", c.medianRatio(), c.lowRatio(), c.highRatio());
    std::fflush(stdout);
}

} // namespace bench
