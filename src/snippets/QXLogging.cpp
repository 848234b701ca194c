/*
 * Keeps two boolean preferences in one mutex-guarded struct and lets the first of them gate log
 * output. A getter loads its value from the preferences once and then answers from memory; a
 * setter changes memory and writes through to the preferences under the same lock. QXLog checks
 * the switch, escapes the message and hands it to the sink, or to syslog when none is set.
 */
#include "snippets/QXLogging.h"

#include <syslog.h>

#include <mutex>

#include "platform/Files.h"
#include "platform/UserDefaults.h"
#include "platform/Utf16.h"
#include "snippets/QXSnippet.h"

namespace zr {

namespace {
constexpr const char* kDomain = "com.quillex.app";
constexpr const char* kEnabledKey = "QXLogEnabled";
constexpr const char* kChattyKey = "QXLogChatty";

struct Switches {
    std::mutex mutex;
    bool enabled = false, enabledRead = false;
    bool chatty = false, chattyRead = false;
    std::function<void(const std::string&)> sink;
};
Switches& switches() {
    static Switches s;
    return s;
}

platform::UserDefaults preferences() { return platform::UserDefaults(platform::AppHome::current(), kDomain); }

// The caller holds the mutex. After the first read, a preference changed elsewhere goes unnoticed
// until the read flag is cleared.
bool readSwitch(bool& value, bool& read, const char* key) {
    if (!read) {
        value = preferences().objectForKey(key).boolValue();
        read = true;
    }
    return value;
}

void writeSwitch(bool& value, bool& read, const char* key, bool enabled) {
    value = enabled;
    // Marking the value as read keeps a later getter from loading over it.
    read = true;
    auto defaults = preferences();
    defaults.setObjectForKey(platform::Value(enabled), key);
    defaults.synchronize();
}
}  // namespace

std::shared_ptr<QXLogging> QXLogging::logger() {
    static auto shared = std::make_shared<QXLogging>();
    return shared;
}

bool QXLogging::loggingEnabled() const { return QXLogEnabled(); }
bool QXLogging::chattyLoggingEnabled() const { return QXLogEnabledChatty(); }

void QXLogging::setLoggingEnabled(bool enabled) {
    auto& s = switches();
    std::lock_guard lock(s.mutex);
    writeSwitch(s.enabled, s.enabledRead, kEnabledKey, enabled);
}

void QXLogging::setChattyLoggingEnabled(bool enabled) {
    auto& s = switches();
    std::lock_guard lock(s.mutex);
    writeSwitch(s.chatty, s.chattyRead, kChattyKey, enabled);
}

void QXLogging::setSinkForTesting(std::function<void(const std::string&)> sink) {
    auto& s = switches();
    std::lock_guard lock(s.mutex);
    s.sink = std::move(sink);
}

void QXLogging::resetForTesting() {
    auto& s = switches();
    std::lock_guard lock(s.mutex);
    // The sink and the stored preferences stay as they are.
    s.enabled = s.enabledRead = s.chatty = s.chattyRead = false;
}

bool QXLogEnabled() {
    auto& s = switches();
    std::lock_guard lock(s.mutex);
    return readSwitch(s.enabled, s.enabledRead, kEnabledKey);
}

bool QXLogEnabledChatty() {
    auto& s = switches();
    std::lock_guard lock(s.mutex);
    return readSwitch(s.chatty, s.chattyRead, kChattyKey);
}

void QXLog(const std::string& message) {
    // This call locks and releases the non-recursive mutex itself, so it must come before the lock
    // below.
    if (!QXLogEnabled()) return;
    std::string doubled;
    doubled.reserve(message.size());
    for (char c : message) {
        doubled += c;
        if (c == '%') doubled += '%';
    }
    std::function<void(const std::string&)> sink;
    {
        auto& s = switches();
        std::lock_guard lock(s.mutex);
        // The sink is copied and called after unlocking; called under the lock, a sink that itself
        // logs would deadlock.
        sink = s.sink;
    }
    if (sink)
        sink(doubled);
    else
        syslog(LOG_NOTICE, "%s", doubled.c_str());
}

std::string QXLocalizedString(const std::string& key) { return key; }

void QXRemoveLastTwoCharacters(QXSnippet& snippet, std::string& text) {
    auto units = platform::utf8ToUtf16(text);
    // "ab%-" becomes "ab"; a text of one unit becomes empty instead of underflowing the size.
    units.resize(units.size() >= 2 ? units.size() - 2 : 0);
    text = platform::utf16ToUtf8(units);
    snippet.setPlainText(text);
}

}  // namespace zr
