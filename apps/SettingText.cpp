/*
 * Turns text into typed setting values and checks a stored value against text, both through the
 * same small parsers for flags, numbers and quoted text. A parser answers nullopt when the text is
 * not of its kind, so callers can try one after another. Converting goes by the type of the key's
 * default, comparing by the type of the value at hand.
 */
#include "SettingText.h"

#include <cmath>
#include <cstdlib>
#include <optional>

#include "core/SettingsManager.h"

namespace zr::sim {

namespace {

std::optional<bool> flag(const std::string& text) {
    if (text == "true" || text == "yes" || text == "YES" || text == "on" || text == "1") return true;
    if (text == "false" || text == "no" || text == "NO" || text == "off" || text == "0") return false;
    return std::nullopt;
}

// The end pointer refuses trailing characters, so "3.5x" gives nullopt; "inf" and "nan" parse but
// are refused as not finite.
std::optional<double> real(const std::string& text) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Base 10 only: "2.5" stops at the point and gives nullopt, which lets settingValueFromText go on
// to real().
std::optional<long long> integer(const std::string& text) {
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0') return std::nullopt;
    return v;
}

// The size test keeps a lone quote mark from counting as both ends; two quote marks alone give the
// empty text.
std::optional<std::string> quotedText(const std::string& text) {
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::nullopt;
    return text.substr(1, text.size() - 2);
}

}  // namespace

std::optional<platform::Value> settingValueFromText(const std::string& key, const std::string& text) {
    if (auto quoted = quotedText(text)) return platform::Value(*quoted);
    // Stays null for a key without a spec, and the guesses after the switch then decide.
    platform::Value like;
    for (const SettingSpec& spec : settingSpecs()) {
        if (key == spec.key) like = spec.defaultValue.isNull() ? spec.fallbackValue : spec.defaultValue;
    }
    using T = platform::Value::Type;
    switch (like.type()) {
        case T::Boolean:
            if (auto b = flag(text)) return platform::Value(*b);
            return std::nullopt;
        case T::Integer:
            if (auto i = integer(text)) return platform::Value(*i);
            return std::nullopt;
        case T::Real:
            if (auto r = real(text)) return platform::Value(*r);
            return std::nullopt;
        case T::String: return platform::Value(text);
        default: break;
    }
    // Only these two words count as flags here, so "1" becomes an integer. Integer is tried before
    // real: "3" stays an integer, "3.5" becomes a real.
    if (text == "true" || text == "false") return platform::Value(text == "true");
    if (auto i = integer(text)) return platform::Value(*i);
    if (auto r = real(text)) return platform::Value(*r);
    return platform::Value(text);
}

bool settingMatchesText(const platform::Value& value, const std::string& text) {
    if (auto quoted = quotedText(text)) return value.isString() && value.stringValue() == *quoted;
    if (value.isNull()) return text == "nil";
    if (value.isBool()) {
        const auto b = flag(text);
        return b && *b == value.boolValue();
    }
    if (value.isNumber()) {
        // Both sides are compared as doubles, without tolerance: an integer 3 matches "3.0".
        const auto r = real(text);
        return r && *r == value.doubleValue();
    }
    if (value.isString()) return value.stringValue() == text;
    return value.description() == text;
}

}  // namespace zr::sim
