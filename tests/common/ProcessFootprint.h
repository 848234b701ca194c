// What the test process holds of the machine: its open descriptors and its resident memory,
// read from /proc, so that a test against a hostile peer can show both end where they began.
#pragma once

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <string>

namespace zr::testing {

/// The descriptors open in this process now.
inline int openDescriptorsNow() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ++n;
        ::closedir(d);
    }
    return n - 1;  // the listing's own
}

/// The process's resident memory now, in MiB.
inline double residentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

/// The footprint at its start, and the most the process held since, sampled by `sample`.
struct FootprintWatch {
    int descriptorsAtStart = openDescriptorsNow();
    double residentAtStart = residentMiB();
    double residentPeak = residentAtStart;
    int descriptorsPeak = descriptorsAtStart;

    void sample() {
        residentPeak = std::max(residentPeak, residentMiB());
        descriptorsPeak = std::max(descriptorsPeak, openDescriptorsNow());
    }
    double residentGrowth() const { return residentPeak - residentAtStart; }
};

}  // namespace zr::testing
