// A snippet or group identity: the string form of a UUID.
#pragma once

#include <functional>
#include <string>

namespace zr {

class SnippetUUID {
public:
    SnippetUUID() = default;  // no string
    explicit SnippetUUID(std::string s) : uuidString_(std::move(s)) {}

    static SnippetUUID uuidWithString(std::string s) { return SnippetUUID(std::move(s)); }
    static SnippetUUID uuid() { return initNew(); }
    static SnippetUUID initNew() { return SnippetUUID(createUUIDString()); }
    // A new random (version 4) UUID, 36 characters, upper-case hexadecimal 8-4-4-4-12.
    static std::string createUUIDString();

    const std::string& uuidString() const { return uuidString_; }
    std::size_t hash() const { return std::hash<std::string>{}(uuidString_); }
    std::string description() const;
    friend bool operator==(const SnippetUUID&, const SnippetUUID&) = default;

private:
    std::string uuidString_;
};

}  // namespace zr
