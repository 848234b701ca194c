/*
 * Maps each pasteboard name to a folder and each type to a file in it, so that a pasteboard's
 * content outlives the process that wrote it. Writers replace one type's file at a time; a reader
 * builds a new UIPasteboard from the folder on each call, so later writes do not reach one already
 * handed out. Names are checked before a path is formed from them.
 */
#include "ui/NamedPasteboardStore.h"

#include <cerrno>
#include <mutex>

#include "platform/Files.h"

namespace zr::ui {

namespace {
// Guards the `sharedStore` pointer alone; file reads and writes run outside it.
std::mutex sharedMutex;
std::shared_ptr<NamedPasteboardStore> sharedStore;

bool isTextType(const std::string& type) { return type == kUTTypeUTF8PlainText || type == kUTTypeURL; }

platform::Error refused(const std::string& what) {
    return platform::posixError(EINVAL, "pasteboard name refused: " + what);
}
}  // namespace

std::shared_ptr<NamedPasteboardStore> NamedPasteboardStore::shared() {
    std::lock_guard lock(sharedMutex);
    // Built on first use, so a store installed earlier keeps the default from being made; after
    // `setShared(nullptr)` the next call builds the default anew.
    if (!sharedStore)
        sharedStore = std::make_shared<NamedPasteboardStore>(platform::AppHome::current().library() / "Pasteboards");
    return sharedStore;
}

void NamedPasteboardStore::setShared(std::shared_ptr<NamedPasteboardStore> store) {
    std::lock_guard lock(sharedMutex);
    sharedStore = std::move(store);
}

std::shared_ptr<UIPasteboard> NamedPasteboardStore::pasteboardWithNameCreate(const std::string& name, bool create) {
    // Checked before joining: with an absolute `name`, `root_ / name` would drop the root.
    if (!platform::isSafeName(name)) return nullptr;
    auto folder = root_ / name;
    if (!platform::isDirectory(folder)) {
        if (!create) return nullptr;
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        return std::make_shared<UIPasteboard>(name);
    }
    // All files become one item: `public.url` beside `public.png` gives one item with two types. A
    // file that cannot be read is skipped and the rest still load.
    UIPasteboard::Item item;
    auto listing = platform::listDirectory(folder);
    if (listing) {
        for (const auto& info : *listing) {
            std::string type = info.path.filename().string();
            if (!platform::isSafeName(type) || info.isDirectory) continue;
            auto data = platform::readFile(folder / info.path);
            if (!data) continue;
            if (isTextType(type))
                item[type] = platform::Value(std::string(data->begin(), data->end()));
            else
                item[type] = platform::Value(std::move(*data));
        }
    }
    auto pasteboard = std::make_shared<UIPasteboard>(name);
    pasteboard->setPersistent(true);
    if (!item.empty()) pasteboard->setItems({std::move(item)});
    return pasteboard;
}

platform::Status NamedPasteboardStore::writeValue(const std::string& name, const std::string& type,
                                                  std::span<const std::uint8_t> bytes) {
    if (!platform::isSafeName(name)) return refused(name);
    if (!platform::isSafeName(type)) return refused(type);
    std::error_code ec;
    std::filesystem::create_directories(root_ / name, ec);
    auto written = platform::writeFileAtomically(root_ / name / type, bytes);
    if (!written) return written.error();
    return {};
}

platform::Status NamedPasteboardStore::writeString(const std::string& name, const std::string& type,
                                                   const std::string& text) {
    // The length comes from `size()`, so embedded zero bytes are kept and no terminator is
    // written.
    return writeValue(name, type,
                      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

platform::Status NamedPasteboardStore::removePasteboardWithName(const std::string& name) {
    if (!platform::isSafeName(name)) return refused(name);
    // Removing a pasteboard that does not exist counts as success, so a removal can be repeated.
    if (!platform::fileExists(root_ / name)) return {};
    return platform::removeItem(root_ / name);
}

}  // namespace zr::ui
