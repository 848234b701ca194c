// What the writers of the profile folder tell the sync engine. The profile folder, the archive
// import and the web server live below the sync engine in the library order, so they report
// through this interface; the sync manager implements it and the application installs the
// shared manager at launch. Paths are absolute local paths; paths outside Documents/Apps are
// the engine's to ignore. Main thread only: a writer on another thread posts to the main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace zr {

class LocalChangeReporter {
public:
    virtual ~LocalChangeReporter() = default;
    /// A file was written or removed; pushed at once when an account is linked.
    virtual void localFileModified(const std::string& path) = 0;
    /// Several files were written or removed.
    virtual void localFilesModified(const std::vector<std::string>& paths) = 0;
    /// A file was written or removed; queued, and pushed at once only when `push`.
    virtual void localFileModifiedPush(const std::string& path, bool push) = 0;
    /// A new profile folder (with everything below it) appeared.
    virtual void localFolderAdded(const std::string& path) = 0;
    /// A profile folder is about to be removed.
    virtual void localFolderDeleted(const std::string& path) = 0;
    /// A profile folder was renamed from `from` to `to` (called after the local rename).
    virtual void localFolderMovedToPath(const std::string& from, const std::string& to) = 0;
    /// Pushes what is queued (a screen that queued with push off calls this when the user leaves it).
    virtual void resume() = 0;
};

/// The installed reporter (held weakly; null when none is installed, e.g. in tests of a writer).
std::shared_ptr<LocalChangeReporter> localChangeReporter();
/// Installs `reporter` (the application installs the shared sync manager; null removes it).
void setLocalChangeReporter(std::weak_ptr<LocalChangeReporter> reporter);

}  // namespace zr
