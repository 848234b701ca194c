// Reading a scenario line: its words, "quoted texts" (which may hold blanks; \" and \\ inside
// stand for " and \), numbers, key names, and the rest of a line after some words.
#pragma once

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "ui/UIResponder.h"

namespace zr::sim {

/// One word of a line, or a quoted text without its quotes.
struct ScenarioWord {
    std::string text;
    bool quoted = false;
    /// Where the line goes on after the word.
    std::size_t end = 0;
};

class ScenarioLine {
public:
    explicit ScenarioLine(std::string line);

    const std::string& line() const { return line_; }
    /// What is wrong with the line's quotes (an unclosed one, read as a plain word); "" when
    /// nothing is.
    const std::string& problem() const { return problem_; }
    std::size_t size() const { return words_.size(); }
    /// The word at `i`, "" past the end.
    const std::string& operator[](std::size_t i) const;
    bool quoted(std::size_t i) const { return i < words_.size() && words_[i].quoted; }
    /// The word at `i` as a finite number.
    std::optional<double> number(std::size_t i) const;
    /// The line after the first `count` words, blanks around it removed, as written.
    std::string restAfter(std::size_t count) const;
    /// Whether the words from `from` on are all numbers.
    bool numbersFrom(std::size_t from) const;

private:
    std::string line_;
    std::string problem_;
    std::vector<ScenarioWord> words_;
};

inline std::optional<double> scenarioNumber(const std::string& text) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(v)) return std::nullopt;
    return v;
}

/// The key a name stands for: Return, Backspace, Tab, Escape, Left, Up, F1 ...
std::optional<ui::UIHostKey> scenarioKey(const std::string& name);

}  // namespace zr::sim
