// Switches the process to a locale whose decimal separator is a comma for the
// life of the object, so that tests can show number text does not follow the
// locale. The locale is compiled with localedef into a temporary folder when
// the system has none installed.
#pragma once

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

class DecimalCommaLocale {
public:
    DecimalCommaLocale() {
        const char* current = std::setlocale(LC_ALL, nullptr);
        saved_ = current ? current : "C";
        if (std::setlocale(LC_ALL, "de_DE.UTF-8")) {
            active_ = true;
            return;
        }
        dir_ = std::filesystem::temp_directory_path() / ("zr-locale-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        const std::string cmd = "localedef -i de_DE -f UTF-8 '" + (dir_ / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) == 0) {
            ::setenv("LOCPATH", dir_.c_str(), 1);
            active_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
        }
    }
    ~DecimalCommaLocale() {
        std::setlocale(LC_ALL, saved_.c_str());
        if (!dir_.empty()) {
            ::unsetenv("LOCPATH");
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
        }
    }
    /// True when the comma locale is in force (localedef and the locale sources exist).
    bool active() const { return active_ && std::localeconv()->decimal_point[0] == ','; }

private:
    std::string saved_;
    std::filesystem::path dir_;
    bool active_ = false;
};
