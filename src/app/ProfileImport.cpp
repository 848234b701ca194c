// Profile archives: downloading one from a link of the application's URL scheme into the
// drop folder, and importing every archive of the drop folder as a profile folder.
//
// An archive becomes a profile only whole: it is extracted into a staging folder first, and
// only then moved into Documents/Apps (an existing profile it replaces is moved aside first
// and brought back when the move fails). A damaged archive, one with an entry that would
// land outside its folder, or one that unpacks to more than the zip wrapper's bounds (a zip
// bomb), is reported and changes nothing: what was extracted of it goes with the staging folder.
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "app/ZorvoRemoteAppDelegate.h"
#include "core/LocalChangeReporter.h"
#include "core/SettingsManager.h"
#include "platform/Check.h"
#include "platform/Files.h"
#include "platform/NotificationNames.h"
#include "platform/RunLoop.h"
#include "platform/URL.h"
#include "platform/Utf8.h"
#include "ui/UIViewController.h"
#include "zip/ZipWrapper.h"

namespace zr {

namespace {

constexpr const char* kDownloadError = "Download Error";
constexpr const char* kNotAProfileLink = "The URL was not a valid profile link.";
constexpr const char* kNoConnection = "Unable to establish connection.";
constexpr const char* kImportError = "Import Error";
// The largest archive a link may bring: profiles are a few hundred kilobytes, and the body
// is held in memory until it is written.
constexpr std::size_t kMaximumArchiveBytes = 32u << 20;
// How long a download may go without a sign of life.
constexpr double kDownloadTimeoutSeconds = 10.0;

// Counts the entries the zip wrapper refuses or fails on, and those it could not write (a
// disk error, not a fault of the archive).
class ExtractionReport final : public ZipWrapperDelegate {
public:
    void errorMessage(const std::string& message) override {
        ++errors;
        if (message.rfind("Cannot write ", 0) == 0) {
            ++writeErrors;
            if (firstWriteError.empty()) firstWriteError = message;
        }
        std::fprintf(stderr, "ZorvoRemote: %s\n", message.c_str());
    }
    int errors = 0;
    int writeErrors = 0;
    std::string firstWriteError;
};

// Every file and folder below `folder`, as paths relative to it.
std::vector<std::filesystem::path> itemsBelow(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> out;
    if (auto items = platform::listDirectory(folder, true))
        for (const auto& item : *items) out.push_back(item.path);
    return out;
}

std::filesystem::path stagingFolder(const char* what) {
    static std::atomic<unsigned> counter{0};
    return platform::AppHome::current().tmp() /
           (std::string(what) + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
}

bool isArchiveName(const std::string& fileName) {
    return fileName.size() > 4 && fileName.ends_with(".zip") &&
           platform::isSafeName(fileName.substr(0, fileName.size() - 4));
}

}  // namespace

// Hands the download's callbacks to the delegate without keeping it alive.
class ZorvoRemoteAppDelegate::DownloadRelay final : public platform::MyURLConnectionDelegate {
public:
    explicit DownloadRelay(std::weak_ptr<ZorvoRemoteAppDelegate> delegate) : delegate_(std::move(delegate)) {}
    void connectionDidReceiveResponse(platform::MyURLConnection& c, const platform::URLResponse& r) override {
        if (auto d = delegate_.lock()) d->connectionDidReceiveResponse(c, r);
    }
    void connectionDidReceiveData(platform::MyURLConnection& c, const platform::Data& data) override {
        if (auto d = delegate_.lock()) d->connectionDidReceiveData(c, data);
    }
    void connectionDidFinishLoading(platform::MyURLConnection& c) override {
        if (auto d = delegate_.lock()) d->connectionDidFinishLoading(c);
    }
    void connectionDidFailWithError(platform::MyURLConnection& c, const platform::Error& e) override {
        if (auto d = delegate_.lock()) d->connectionDidFailWithError(c, e);
    }

private:
    std::weak_ptr<ZorvoRemoteAppDelegate> delegate_;
};

// --- download -----------------------------------------------------------------------------------

bool ZorvoRemoteAppDelegate::downloadProfile(const std::string& url) {
    ZR_DCHECK_MAIN_THREAD();
    const auto link = platform::URL::parse(url);
    if (!link || link->scheme != "zorvoremote") {
        showAlertWithMessage(kDownloadError, kNotAProfileLink);
        return false;
    }
    // The file name comes from the link: it must name a file in the drop folder, nothing else.
    const std::string& path = link->path;
    const auto fileName =
        platform::percentUnescape(path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1));
    if (!fileName || !platform::isSafeName(*fileName)) {
        showAlertWithMessage(kDownloadError, kNotAProfileLink);
        return false;
    }
    (void)platform::createDirectory(uploadsFolder());

    platform::URLRequest request;
    // The link's port stays: without it a link naming a port would fetch from another server
    // (whatever answers on port 80), and a catalogue on any other port could never install.
    request.url = "http://" + link->host + (link->port ? ":" + std::to_string(*link->port) : std::string()) + path;
    request.timeoutInterval = kDownloadTimeoutSeconds;
    auto connection =
        platform::MyURLConnection::connectionWithRequest(request, std::make_shared<DownloadRelay>(weak_from_this()));
    if (!connection) {
        showAlertWithMessage(kDownloadError, kNoConnection);
        return false;
    }
    connection->data.clear();
    connection->filename = *fileName;
    connection->url = request.url;
    downloads_.push_back({connection, 0});
    // One "Downloading..." alert for all downloads under way: it goes when the last one ends.
    if (!loadingAlert_) loadingAlert_ = spinnerAlert("Downloading...");
    return true;
}

void ZorvoRemoteAppDelegate::connectionDidReceiveResponse(platform::MyURLConnection& connection,
                                                          const platform::URLResponse& response) {
    connection.data.clear();
    for (auto& d : downloads_) {
        if (d.connection.get() == &connection) d.status = response.statusCode;
    }
    const std::int64_t announced = response.expectedContentLength();
    if (announced > static_cast<std::int64_t>(kMaximumArchiveBytes)) abandonOversizedDownload(connection);
}

void ZorvoRemoteAppDelegate::connectionDidReceiveData(platform::MyURLConnection& connection,
                                                      const platform::Data& data) {
    // A body without a length (or with a false one) is stopped once it passes the limit.
    if (connection.data.size() + data.size() > kMaximumArchiveBytes) {
        abandonOversizedDownload(connection);
        return;
    }
    connection.data.insert(connection.data.end(), data.begin(), data.end());
}

int ZorvoRemoteAppDelegate::endDownload(platform::MyURLConnection& connection) {
    int status = 0;
    for (auto it = downloads_.begin(); it != downloads_.end(); ++it) {
        if (it->connection.get() != &connection) continue;
        status = it->status;
        // Released on the next pass, not inside its own callback.
        platform::RunLoop::main().performInModes([keep = std::move(it->connection)] {});
        downloads_.erase(it);
        break;
    }
    if (downloads_.empty()) dismissAlert(loadingAlert_, -1, true);
    return status;
}

void ZorvoRemoteAppDelegate::abandonOversizedDownload(platform::MyURLConnection& connection) {
    ZR_DCHECK_MAIN_THREAD();
    const std::string file = connection.filename;
    connection.cancel();
    connection.data.clear();
    connection.data.shrink_to_fit();
    endDownload(connection);
    showAlertWithMessage(kDownloadError, "\u201C" + platform::quotedExcerpt(file) + "\u201D is larger than " +
                                             std::to_string(kMaximumArchiveBytes >> 20) +
                                             " MB and is no profile; nothing was downloaded.");
}

void ZorvoRemoteAppDelegate::connectionDidFinishLoading(platform::MyURLConnection& connection) {
    ZR_DCHECK_MAIN_THREAD();
    const int status = endDownload(connection);
    // An error page is not a profile.
    if (status < 200 || status > 299) {
        showAlertWithMessage(kDownloadError, "The server answered with HTTP status " + std::to_string(status) +
                                                 "; no profile was downloaded.");
        return;
    }
    auto written = platform::writeFileAtomically(uploadsFolder() / connection.filename,
                                                 std::span<const std::uint8_t>(connection.data));
    if (!written.ok()) {
        showAlertWithMessage(kDownloadError, written.error().localizedDescription());
        return;
    }
    platform::NotificationCenter::defaultCenter().postNotificationName(kArchiveAddedNotification);
}

void ZorvoRemoteAppDelegate::connectionDidFailWithError(platform::MyURLConnection& connection,
                                                        const platform::Error& error) {
    ZR_DCHECK_MAIN_THREAD();
    endDownload(connection);
    showAlertWithMessage(kDownloadError, error.localizedDescription());
}

// --- import -------------------------------------------------------------------------------------

void ZorvoRemoteAppDelegate::checkUploadedProfiles() {
    // The upload server posts from its own queue: the import, its alerts and its
    // notifications belong to the main thread.
    onMain([](ZorvoRemoteAppDelegate& s) { s.importUploads(); });
}

void ZorvoRemoteAppDelegate::extractUploadedProfiles(bool overwrite) {
    ZR_DCHECK_MAIN_THREAD();
    if (!pendingQuestion_) return;
    const PendingQuestion question = *pendingQuestion_;
    pendingQuestion_.reset();
    // After a disk error the rest waits for the next import too.
    if (importArchive(question.archive, question.name, overwrite) == ImportOutcome::Kept) return;
    importUploads();
}

void ZorvoRemoteAppDelegate::importUploads() {
    ZR_DCHECK_MAIN_THREAD();
    // While the question is open its answer goes on with the import.
    if (importing_ || pendingQuestion_) return;
    importing_ = true;
    std::vector<std::string> notArchives;
    for (;;) {
        auto listing = platform::listDirectory(uploadsFolder());
        if (!listing.ok()) break;
        std::optional<std::filesystem::path> archive;
        for (const auto& item : *listing) {
            const auto path = uploadsFolder() / item.path;
            if (!item.isDirectory && !item.isSymlink && isArchiveName(item.path.filename().string())) {
                archive = path;
                break;
            }
            // Anything that is no archive cannot become a profile; the user is told what it was.
            notArchives.push_back(item.path.string());
            (void)platform::removeItem(path);
        }
        if (!archive) break;
        const std::string file = archive->filename().string();
        const std::string name = file.substr(0, file.size() - 4);
        if (platform::fileExists(appsFolder() / name)) {
            askReplaceQuestion({*archive, name, freeClashName(name)});
            break;
        }
        if (importArchive(*archive, name, false) == ImportOutcome::Kept) break;
    }
    importing_ = false;
    if (!notArchives.empty()) {
        std::string names;
        for (const auto& n : notArchives)
            names += (names.empty() ? "" : ", ") + ("\u201C" + platform::quotedExcerpt(n) + "\u201D");
        showAlertWithMessage(kImportError, "Only profile archives (.zip) can be imported. Not imported: " + names + ".");
    }
}

std::string ZorvoRemoteAppDelegate::freeClashName(const std::string& name) const {
    for (int n = 2;; ++n) {
        std::string candidate = name + " " + std::to_string(n);
        if (!platform::fileExists(appsFolder() / candidate)) return candidate;
    }
}

void ZorvoRemoteAppDelegate::askReplaceQuestion(PendingQuestion question) {
    const std::string message = "A profile named \u201C" + platform::quotedExcerpt(question.name) +
                                "\u201D already exists. Would you like to replace it or save the new profile as "
                                "\u201C" +
                                platform::quotedExcerpt(question.freeName) + "\u201D?";
    pendingQuestion_ = std::move(question);
    overwriteAlert_ = std::make_shared<ui::UIAlertView>(
        "Replace Existing Profile?", message, std::weak_ptr<ui::UIAlertViewDelegate>(shared_from_this()),
        std::optional<std::string>("Save As"), std::vector<std::string>{"Replace"});
    overwriteAlert_->show();
}

ZorvoRemoteAppDelegate::ImportOutcome ZorvoRemoteAppDelegate::importArchive(const std::filesystem::path& archive,
                                                                            const std::string& name, bool replace) {
    std::string finalName = name;
    if (!replace && platform::fileExists(appsFolder() / finalName)) finalName = freeClashName(name);
    const auto target = appsFolder() / finalName;
    const auto staging = stagingFolder("import");
    const std::string quoted = "\u201C" + platform::quotedExcerpt(archive.filename().string()) + "\u201D";
    // Only a damaged, unsafe or oversized archive goes; after a disk error it stays for the next import.
    const auto refuse = [&](const std::string& what) {
        if (platform::fileExists(staging)) (void)platform::removeItem(staging);
        (void)platform::removeItem(archive);
        showAlertWithMessage(kImportError,
                             "The profile archive " + quoted + " " + what + ". Your profiles were not changed.");
        return ImportOutcome::Refused;
    };
    const auto keep = [&](const std::string& why) {
        if (platform::fileExists(staging)) (void)platform::removeItem(staging);
        showAlertWithMessage(kImportError, "The profile archive " + quoted + " could not be imported (" + why +
                                               "). Your profiles were not changed; the archive is kept and "
                                               "imported with the next one.");
        return ImportOutcome::Kept;
    };

    if (auto made = platform::createDirectory(staging); !made) return keep(made.error().localizedDescription());
    auto report = std::make_shared<ExtractionReport>();
    bool opened = false, extracted = false;
    std::optional<std::string> bound;
    {
        ZipWrapper zip;
        zip.setDelegate(report);
        opened = zip.unzipOpenFile(archive);
        if (opened) {
            extracted = zip.unzipFileToOverWrite(staging, true);
            bound = zip.boundReached();
            zip.unzipCloseFile();
        }
    }
    if (bound) return refuse("is too large to import: " + *bound);
    if (opened && report->writeErrors > 0) return keep(report->firstWriteError);
    if (!extracted || report->errors > 0) return refuse("is damaged or unsafe and could not be imported");

    if (auto made = platform::createDirectory(appsFolder()); !made) return keep(made.error().localizedDescription());
    std::optional<std::filesystem::path> replaced;
    if (platform::fileExists(target)) {
        replaced = stagingFolder("replaced");
        if (auto moved = platform::moveItem(target, *replaced); !moved)
            return keep(moved.error().localizedDescription());
    }
    if (auto moved = platform::moveItem(staging, target); !moved) {
        if (replaced) (void)platform::moveItem(*replaced, target);
        return keep(moved.error().localizedDescription());
    }
    auto reporter = localChangeReporter();
    if (replaced) {
        // What the old profile had and the new one lacks is gone too: the sync engine hears of
        // each such item, or the next sync would bring it back from the cloud.
        if (reporter)
            for (const auto& item : itemsBelow(*replaced)) {
                // A missing folder stands for everything in it.
                const auto parent = item.parent_path();
                if (platform::fileExists(target / item) || (!parent.empty() && !platform::fileExists(target / parent)))
                    continue;
                reporter->localFileModifiedPush((target / item).string(), false);
            }
        (void)platform::removeItem(*replaced);
    }
    (void)platform::removeItem(archive);

    if (reporter) reporter->localFolderAdded(target.string());
    platform::NotificationCenter::defaultCenter().postNotificationName(kProfileAddedNotification);
    dismissAlert(profileAlert_, -1, false);
    profileAlert_ = std::make_shared<ui::UIAlertView>(
        "Success!", "Successfully added " + finalName + " to your list of profiles.",
        std::weak_ptr<ui::UIAlertViewDelegate>(shared_from_this()), std::nullopt, std::vector<std::string>{"OK"});
    profileAlert_->show();
    return ImportOutcome::Imported;
}

}  // namespace zr
