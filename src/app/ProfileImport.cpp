// Profile archives: downloading one from a link of the application's URL scheme into the
// drop folder, and importing every archive of the drop folder as a profile folder.
//
// An archive becomes a profile only whole: it is extracted into a staging folder first, and
// only then moved into Documents/Apps (an existing profile it replaces is moved aside first
// and brought back when the move fails). A damaged archive, or one with an entry that would
// land outside its folder, is reported and changes nothing.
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
#include "ui/UIViewController.h"
#include "zip/ZipWrapper.h"

namespace zr {

namespace {

constexpr const char* kDownloadError = "Download Error";
constexpr const char* kNotAProfileLink = "The URL was not a valid profile link.";
constexpr const char* kNoConnection = "Unable to establish connection.";
constexpr const char* kImportError = "Import Error";

// Counts the entries the zip wrapper refuses or fails on.
class ExtractionReport final : public ZipWrapperDelegate {
public:
    void errorMessage(const std::string& message) override {
        ++errors;
        std::fprintf(stderr, "ZorvoRemote: %s\n", message.c_str());
    }
    int errors = 0;
};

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
    request.url = "http://" + link->host + path;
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
}

void ZorvoRemoteAppDelegate::connectionDidReceiveData(platform::MyURLConnection& connection,
                                                      const platform::Data& data) {
    connection.data.insert(connection.data.end(), data.begin(), data.end());
}

void ZorvoRemoteAppDelegate::connectionDidFinishLoading(platform::MyURLConnection& connection) {
    ZR_DCHECK_MAIN_THREAD();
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
    for (auto it = downloads_.begin(); it != downloads_.end(); ++it) {
        if (it->connection.get() != &connection) continue;
        platform::RunLoop::main().performInModes([keep = std::move(it->connection)] {});
        downloads_.erase(it);
        break;
    }
    if (downloads_.empty()) dismissAlert(loadingAlert_, -1, true);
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
    importArchive(question.archive, question.name, overwrite);
    importUploads();
}

void ZorvoRemoteAppDelegate::importUploads() {
    ZR_DCHECK_MAIN_THREAD();
    // While the question is open its answer goes on with the import.
    if (importing_ || pendingQuestion_) return;
    importing_ = true;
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
            // Anything that is no archive is a leftover.
            (void)platform::removeItem(path);
        }
        if (!archive) break;
        const std::string file = archive->filename().string();
        const std::string name = file.substr(0, file.size() - 4);
        if (platform::fileExists(appsFolder() / name)) {
            askReplaceQuestion({*archive, name, freeClashName(name)});
            break;
        }
        importArchive(*archive, name, false);
    }
    importing_ = false;
}

std::string ZorvoRemoteAppDelegate::freeClashName(const std::string& name) const {
    for (int n = 2;; ++n) {
        std::string candidate = name + " " + std::to_string(n);
        if (!platform::fileExists(appsFolder() / candidate)) return candidate;
    }
}

void ZorvoRemoteAppDelegate::askReplaceQuestion(PendingQuestion question) {
    const std::string message = "A profile named \u201F" + question.name +
                                "\u201D already exists. Would you like to replace it or save the new profile as "
                                "\u201F" +
                                question.freeName + "\u201D?";
    pendingQuestion_ = std::move(question);
    overwriteAlert_ = std::make_shared<ui::UIAlertView>(
        "Replace Existing Profile?", message, std::weak_ptr<ui::UIAlertViewDelegate>(shared_from_this()),
        std::optional<std::string>("Save As"), std::vector<std::string>{"Replace"});
    overwriteAlert_->show();
}

bool ZorvoRemoteAppDelegate::importArchive(const std::filesystem::path& archive, const std::string& name,
                                           bool replace) {
    std::string finalName = name;
    if (!replace && platform::fileExists(appsFolder() / finalName)) finalName = freeClashName(name);
    const auto target = appsFolder() / finalName;
    const auto staging = stagingFolder("import");
    const auto fail = [&](const std::string& why) {
        if (platform::fileExists(staging)) (void)platform::removeItem(staging);
        (void)platform::removeItem(archive);
        showAlertWithMessage(kImportError, "The profile archive \u201F" + archive.filename().string() + "\u201D " +
                                               why + " Your profiles were not changed.");
        return false;
    };

    (void)platform::createDirectory(staging);
    auto report = std::make_shared<ExtractionReport>();
    bool extracted = false;
    {
        ZipWrapper zip;
        zip.setDelegate(report);
        if (zip.unzipOpenFile(archive)) {
            extracted = zip.unzipFileToOverWrite(staging, true);
            zip.unzipCloseFile();
        }
    }
    if (!extracted || report->errors > 0) return fail("is damaged or unsafe and could not be imported.");

    (void)platform::createDirectory(appsFolder());
    std::optional<std::filesystem::path> replaced;
    if (platform::fileExists(target)) {
        replaced = stagingFolder("replaced");
        if (!platform::moveItem(target, *replaced).ok()) return fail("could not replace the existing profile.");
    }
    if (!platform::moveItem(staging, target).ok()) {
        if (replaced) (void)platform::moveItem(*replaced, target);
        return fail("could not be stored.");
    }
    if (replaced) (void)platform::removeItem(*replaced);
    (void)platform::removeItem(archive);

    if (auto reporter = localChangeReporter()) reporter->localFolderAdded(target.string());
    platform::NotificationCenter::defaultCenter().postNotificationName(kProfileAddedNotification);
    dismissAlert(profileAlert_, -1, false);
    profileAlert_ = std::make_shared<ui::UIAlertView>(
        "Success!", "Successfully added " + finalName + " to your list of profiles.",
        std::weak_ptr<ui::UIAlertViewDelegate>(shared_from_this()), std::nullopt, std::vector<std::string>{"OK"});
    profileAlert_->show();
    return true;
}

}  // namespace zr
