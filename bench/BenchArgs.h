// Default flags for a benchmark program whose figures are ratios between contenders.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace zr::bench {

/// argv with each of `defaults` ("--flag=value") added unless the command line gives that
/// flag itself. The strings must outlive the returned vector.
inline std::vector<char*> withDefaultFlags(int argc, char** argv, std::initializer_list<std::string*> defaults) {
    std::vector<char*> args(argv, argv + argc);
    for (std::string* flag : defaults) {
        const std::string name = flag->substr(0, flag->find('='));
        bool given = false;
        for (int i = 1; i < argc && !given; ++i) given = std::string(argv[i]).rfind(name, 0) == 0;
        if (!given) args.insert(args.begin() + 1, flag->data());
    }
    return args;
}

/// Five repetitions of every benchmark in random order, and only their medians reported: a
/// change in the machine's load then falls on every contender alike, not on whichever ran
/// while it lasted.
struct MedianOfInterleavedRuns {
    std::string repetitions = "--benchmark_repetitions=5";
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    std::string interleave = "--benchmark_enable_random_interleaving=true";
};

}  // namespace zr::bench
