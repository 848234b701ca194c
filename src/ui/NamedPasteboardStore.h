// Named pasteboards shared between applications, kept in files: one folder
// per pasteboard under the store's root, one file per type holding that
// type's bytes. Another program (or a test's fixture writer) fills them with
// `writeValue`; a reader opens a pasteboard and gets a UIPasteboard loaded
// from the files as they are at that moment. Text types
// ("public.utf8-plain-text", "public.url") load as strings, every other
// type as data.
//
// Pasteboard and type names must be single safe path components; other
// names are refused (nothing is read or written outside the root).
#pragma once

#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "platform/Error.h"
#include "ui/UIPasteboard.h"

namespace zr::ui {

class NamedPasteboardStore {
public:
    explicit NamedPasteboardStore(std::filesystem::path root) : root_(std::move(root)) {}

    // The store the program uses: "Pasteboards" in the app home's Library
    // folder unless `setShared` installed another.
    static std::shared_ptr<NamedPasteboardStore> shared();
    static void setShared(std::shared_ptr<NamedPasteboardStore> store);

    const std::filesystem::path& root() const { return root_; }

    // The pasteboard as stored; with `create` an empty one is made (its
    // folder too) when missing, otherwise null when missing or refused.
    std::shared_ptr<UIPasteboard> pasteboardWithNameCreate(const std::string& name, bool create);

    // Writes one type of a pasteboard whole and atomically (the writer side).
    platform::Status writeValue(const std::string& name, const std::string& type, std::span<const std::uint8_t> bytes);
    platform::Status writeString(const std::string& name, const std::string& type, const std::string& text);
    platform::Status removePasteboardWithName(const std::string& name);

private:
    std::filesystem::path root_;
};

}  // namespace zr::ui
