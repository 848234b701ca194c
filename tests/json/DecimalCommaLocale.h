// Switches the process to a locale whose decimal separator is a comma for the
// life of the object, so that tests can show number text does not follow the
// locale. The locale is compiled with localedef into a folder under the temporary
// directory when the system has none installed.
#pragma once

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

class DecimalCommaLocale {
public:
    DecimalCommaLocale() {
        const char* current = std::setlocale(LC_ALL, nullptr);
        saved_ = current ? current : "C";
        if (std::setlocale(LC_ALL, "de_DE.UTF-8")) {
            active_ = true;
            return;
        }
        // Compiled once and kept for later test processes; built aside and
        // renamed into place so that parallel tests never see half a locale.
        const auto dir = std::filesystem::temp_directory_path() / "zr-json-decimal-comma-locale";
        if (!std::filesystem::exists(dir / "de_DE.UTF-8")) {
            const auto scratch = dir.string() + "." + std::to_string(::getpid());
            std::filesystem::create_directories(scratch);
            const std::string cmd = "localedef -i de_DE -f UTF-8 '" + scratch + "/de_DE.UTF-8' >/dev/null 2>&1";
            std::error_code ec;
            if (std::system(cmd.c_str()) == 0) std::filesystem::rename(scratch, dir, ec);
            std::filesystem::remove_all(scratch, ec);
        }
        ::setenv("LOCPATH", dir.c_str(), 1);
        usedLocPath_ = true;
        active_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    ~DecimalCommaLocale() {
        std::setlocale(LC_ALL, saved_.c_str());
        if (usedLocPath_) ::unsetenv("LOCPATH");
    }
    /// True when the comma locale is in force (localedef and the locale sources exist).
    bool active() const { return active_ && std::localeconv()->decimal_point[0] == ','; }

private:
    std::string saved_;
    bool usedLocPath_ = false;
    bool active_ = false;
};
