/*
 * Turns typed folder names, cloud replies and engine notifications into decisions and display
 * texts. No function keeps state between calls, so they may be called in any order. A typed folder
 * is first brought into one form, then checked component by component, and only then compared with
 * the folder in use. Its result starts out as Refused, so each early return is a refusal with an
 * empty path.
 */
#include "screens/CloudScreenRules.h"

#include <algorithm>
#include <cstdio>

#include "cloud/CloudRequest.h"
#include "cloud/SkyfoldManager.h"
#include "platform/URLConnection.h"

namespace zr {

CloudFolderEdit cloudFolderFromFieldText(const std::string& text, const std::string& current) {
    std::string path = text.empty() || text.front() != '/' ? "/" + text : text;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    CloudFolderEdit edit;
    if (path == "/" || path.find('\0') != std::string::npos) return edit;
    // Every component between the slashes must name something.
    for (std::size_t start = 1; start <= path.size();) {
        // After the last slash find returns npos, which min turns into the text's length, so the
        // last component is checked too. For "/a//b" the second round has start 3 and end 3: the
        // component is empty and the edit is refused.
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string component = path.substr(start, end - start);
        if (component.empty() || component == "." || component == "..") return edit;
        start = end + 1;
    }
    edit.path = path;
    // The comparison is exact, so a change of letter case alone counts as a move.
    edit.kind = path == current ? CloudFolderEdit::Kind::Unchanged : CloudFolderEdit::Kind::Move;
    return edit;
}

InitialSync initialSyncForMetadata(const CloudMetadata& folder) {
    if (!folder.isDirectory()) return InitialSync::Nothing;
    return folder.isDeleted() ? InitialSync::Upload : InitialSync::Download;
}

InitialSync initialSyncForError(const platform::Error& error) {
    // Both the domain and the code must match; a 404 from another domain stays an error and starts
    // no upload.
    return error.domain == kCloudErrorDomain && error.code == 404 ? InitialSync::Upload : InitialSync::Error;
}

namespace {

std::string remainingMessage(const char* what, const platform::Value& userInfo) {
    const auto remaining = userInfo["filesRemaining"].intValue();
    if (remaining < 1) return std::string(what) + ": Finished!";
    char text[96];
    std::snprintf(text, sizeof text, "%s: %lld files remaining.", what, static_cast<long long>(remaining));
    return text;
}

std::string lastPathComponent(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const auto slash = p.rfind('/');
    // "/Profiles/a.txt" gives "a.txt", and "/" stays "/" instead of becoming empty.
    return slash == std::string::npos || p == "/" ? p : p.substr(slash + 1);
}

}  // namespace

std::optional<std::string> skyfoldStripMessage(const std::string& notification, const platform::Value& userInfo) {
    if (notification == SkyfoldFolderMovedNotification)
        return "Moved " + userInfo["oldPath"].stringValue() + " to " + userInfo["newPath"].stringValue() + ".";
    if (notification == SkyfoldFileUploadedNotification) return remainingMessage("Uploading", userInfo);
    if (notification == SkyfoldFileDownloadedNotification) return remainingMessage("Downloading", userInfo);
    if (notification == SkyfoldFileDownloadingNotification) return "Downloading: " + skyfoldDownloadText(userInfo);
    if (notification == SkyfoldMetadataUpdatedNotification)
        return "Scanning: " + lastPathComponent(userInfo["path"].stringValue());
    return std::nullopt;
}

std::string cloudErrorMessage(const platform::Error& error, const std::string& unknown) {
    if (error.domain == platform::kURLErrorDomain) return "There was an error connecting to Skyfold.";
    const platform::Value& value = error.userInfo["error"];
    if (auto text = value.asString()) return std::string(*text);
    if (const auto dictionary = value.asDictionary()) {
        auto keys = dictionary->keys();
        std::sort(keys.begin(), keys.end());
        if (!keys.empty()) {
            // Only the first key is tried: if its value is not a text, the later keys are ignored
            // and `unknown` is returned.
            if (auto text = dictionary->objectForKey(keys.front()).asString()) return std::string(*text);
        }
    }
    return unknown;
}

}  // namespace zr
