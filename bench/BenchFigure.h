// One machine-readable line per figure a benchmark reports, beside its own output, for
// scripts/bench to gather into one table:
//   #figure<TAB>what<TAB>ours<TAB>peer<TAB>ratio<TAB>goal<TAB>holds
// `peer` and `ratio` are "-" where there is none (0 given); `holds` is "yes", "no", or "-"
// for a figure without a goal.
#pragma once

#include <cstdio>
#include <string>

namespace zr::bench {

enum class Holds { kNo, kYes, kNoGoal };

inline void printFigure(const std::string& what, double ours, double peer, double ratio, const std::string& goal,
                        Holds holds) {
    auto number = [](double v) {
        if (v == 0) return std::string("-");
        char text[32];
        std::snprintf(text, sizeof text, "%.4g", v);
        return std::string(text);
    };
    const char* verdict = holds == Holds::kYes ? "yes" : holds == Holds::kNo ? "no" : "-";
    std::printf("#figure\t%s\t%s\t%s\t%s\t%s\t%s\n", what.c_str(), number(ours).c_str(), number(peer).c_str(),
                number(ratio).c_str(), goal.empty() ? "-" : goal.c_str(), verdict);
    std::fflush(stdout);
}

inline void printFigure(const std::string& what, double ours, double peer, double ratio, const std::string& goal,
                        bool holds) {
    printFigure(what, ours, peer, ratio, goal, holds ? Holds::kYes : Holds::kNo);
}

}  // namespace zr::bench
