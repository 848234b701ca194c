// What a process holds of the machine (the test's own, or a program it started): its open
// descriptors and its resident memory, read from /proc, so that a test against a hostile peer
// can show both end where they began.
#pragma once

#include <dirent.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <algorithm>
#include <fstream>
#include <string>

namespace zr::testing {

// Which sanitizer this test program is built with: g++ says it with __SANITIZE_*__, clang
// with __has_feature (g++ 12 has no __has_feature).
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitized = true;
#else
inline constexpr bool kAddressSanitized = false;
#endif
#else
inline constexpr bool kAddressSanitized = false;
#endif
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kThreadSanitized = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool kThreadSanitized = true;
#else
inline constexpr bool kThreadSanitized = false;
#endif
#else
inline constexpr bool kThreadSanitized = false;
#endif

/// Resident memory a sanitizer may hold of its own accord, which a bound on growth adds: the
/// address sanitizer keeps freed blocks in quarantine (at most 256 MiB by default) before they
/// are reused; the thread sanitizer's shadow and its records of every thread's accesses grow
/// with the memory touched, several times what the program itself holds.
inline constexpr double kSanitizerResidentMiB = kAddressSanitized ? 256 : kThreadSanitized ? 96 : 0;

/// The descriptors open in process `pid` now (0: this process).
inline int openDescriptors(pid_t pid) {
    int n = 0;
    const std::string folder = pid > 0 ? "/proc/" + std::to_string(pid) + "/fd" : "/proc/self/fd";
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ++n;
        ::closedir(d);
    }
    return pid > 0 ? n : n - 1;  // this process's listing counts its own
}
inline int openDescriptorsNow() { return openDescriptors(0); }

/// The resident memory of process `pid` now (0: this process), in MiB.
inline double residentMiB(pid_t pid) {
    std::ifstream status(pid > 0 ? "/proc/" + std::to_string(pid) + "/status" : "/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}
inline double residentMiB() { return residentMiB(0); }

/// Starts the measure of this process's peak resident memory afresh (its high-water mark is
/// lowered to what it holds now); false where the system does not let it.
inline bool restartPeakResident() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

/// The most resident memory this process has held since it started, or since
/// restartPeakResident(), in MiB: what a step cost at its height, however briefly.
inline double peakResidentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

/// The processor time this process has used so far (user and system), in seconds.
inline double processorSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

/// The footprint of a process (0: this one) at its start, and the most it held since,
/// sampled by `sample`.
struct FootprintWatch {
    explicit FootprintWatch(pid_t watched = 0)
        : pid(watched),
          descriptorsAtStart(openDescriptors(watched)),
          residentAtStart(residentMiB(watched)),
          residentPeak(residentAtStart),
          descriptorsPeak(descriptorsAtStart) {}

    pid_t pid;
    int descriptorsAtStart;
    double residentAtStart;
    double residentPeak;
    int descriptorsPeak;

    void sample() {
        residentPeak = std::max(residentPeak, residentMiB(pid));
        descriptorsPeak = std::max(descriptorsPeak, openDescriptors(pid));
    }
    double residentGrowth() const { return residentPeak - residentAtStart; }
};

}  // namespace zr::testing
