/*
 * Resolves the maker's addresses afresh on each call from the main bundle's Info.plist, with a
 * built-in default behind each key; a page address is the trimmed site root with a path appended.
 */
#include "screens/MakerSite.h"

#include "platform/Bundle.h"

namespace zr {

namespace {

constexpr const char* kDefaultSite = "https://www.zorvoremote.com";
constexpr const char* kDefaultSupportMail = "support@zorvoremote.com";
constexpr const char* kDefaultCatalogue = "https://www.zorvoremote.com/apps";

// A value that is not a string, or is an empty one, counts as missing.
std::string infoString(const char* key, const char* fallback) {
    const platform::Value value = platform::Bundle::mainBundle().objectForInfoDictionaryKey(key);
    return value.isString() && !value.stringValue().empty() ? value.stringValue() : fallback;
}

}  // namespace

std::string makerSiteAddress() {
    // Strips all trailing slashes, so that "site//" and "/iphone_setup" join as
    // "site/iphone_setup".
    std::string site = infoString(kMakerSiteKey, kDefaultSite);
    while (!site.empty() && site.back() == '/') site.pop_back();
    return site;
}

std::string makerPageAddress(const std::string& path) { return makerSiteAddress() + path; }

std::string setupInstructionsAddress() { return makerPageAddress("/iphone_setup"); }

std::string supportMailAddress() { return infoString(kSupportMailAddressKey, kDefaultSupportMail); }

std::string profileCatalogueAddress() { return infoString(kProfileCatalogueKey, kDefaultCatalogue); }

}  // namespace zr
