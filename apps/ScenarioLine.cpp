/*
 * Splits a line into words once, in the constructor, and answers the later questions from those
 * words and the kept line. Each word remembers the offset where the line goes on after it, so the
 * rest of a line can be returned exactly as written, quotes and inner spacing included. Asking
 * past the last word gives an empty text or no value instead of failing. A separate fixed table
 * turns key names into host keys.
 */
#include "ScenarioLine.h"

#include <map>

namespace zr::sim {

ScenarioLine::ScenarioLine(std::string line) : line_(std::move(line)) {
    std::size_t pos = 0;
    for (;;) {
        pos = line_.find_first_not_of(" \t", pos);
        if (pos == std::string::npos) break;
        ScenarioWord word;
        if (line_[pos] == '"') {
            const std::size_t quote = pos;
            word.quoted = true;
            ++pos;
            bool closed = false;
            while (pos < line_.size()) {
                const char c = line_[pos++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                // Taking the escaped character here keeps it from reaching the closing-quote test
                // above. A backslash before anything else stays in the text: "a\"b\n" reads as
                // a"b\n.
                if (c == '\\' && pos < line_.size() && (line_[pos] == '"' || line_[pos] == '\\')) {
                    word.text += line_[pos++];
                } else {
                    word.text += c;
                }
            }
            if (!closed) {
                // Taken as it stands (a typed text may hold a lone quote); lines that want a
                // quoted text say so.
                problem_ = "a quoted text is not closed";
                // The scan has already run to the end of the line, so this is the last word; it
                // keeps its opening quote and its backslashes.
                word.quoted = false;
                word.text = line_.substr(quote);
            }
        } else {
            const auto end = line_.find_first_of(" \t", pos);
            word.text = line_.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
            pos = end == std::string::npos ? line_.size() : end;
        }
        // A closing quote ends a word even without a blank after it, so "a"b makes two words.
        word.end = pos;
        words_.push_back(std::move(word));
    }
}

const std::string& ScenarioLine::operator[](std::size_t i) const {
    static const std::string none;
    return i < words_.size() ? words_[i].text : none;
}

std::optional<double> ScenarioLine::number(std::size_t i) const {
    // A quoted "5" is text, not a number.
    if (i >= words_.size() || words_[i].quoted) return std::nullopt;
    return scenarioNumber(words_[i].text);
}

std::string ScenarioLine::restAfter(std::size_t count) const {
    if (count == 0) return line_;
    if (count > words_.size()) return {};
    const auto begin = line_.find_first_not_of(" \t", words_[count - 1].end);
    if (begin == std::string::npos) return {};
    const auto end = line_.find_last_not_of(" \t");
    return line_.substr(begin, end - begin + 1);
}

bool ScenarioLine::numbersFrom(std::size_t from) const {
    // With `from` at or past the end there is nothing to refuse, and the answer is true.
    for (std::size_t i = from; i < words_.size(); ++i) {
        if (!number(i)) return false;
    }
    return true;
}

std::optional<ui::UIHostKey> scenarioKey(const std::string& name) {
    using K = ui::UIHostKey;
    static const std::map<std::string, K> keys = {
        {"Backspace", K::Backspace},
        {"Return", K::Return},
        {"Enter", K::Return},
        {"Tab", K::Tab},
        {"Escape", K::Escape},
        {"Delete", K::Delete},
        {"Left", K::Left},
        {"Right", K::Right},
        {"Up", K::Up},
        {"Down", K::Down},
        {"Home", K::Home},
        {"End", K::End},
        {"PageUp", K::PageUp},
        {"PageDown", K::PageDown},
        {"F1", K::F1},
        {"F2", K::F2},
        {"F3", K::F3},
        {"F4", K::F4},
        {"F5", K::F5},
        {"F6", K::F6},
        {"F7", K::F7},
        {"F8", K::F8},
        {"F9", K::F9},
        {"F10", K::F10},
        {"F11", K::F11},
        {"F12", K::F12},
    };
    // The match is exact, including case.
    const auto it = keys.find(name);
    if (it == keys.end()) return std::nullopt;
    return it->second;
}

}  // namespace zr::sim
