// The maker's addresses that the screens open or recognise: the web site (whose help pages the
// connect screen and the macro editor show), the support mail address that the browser's mail
// links write to, and the profile catalogue page (whose bookmarks show the download picture).
//
// They are keys of our own in the bundle's Info.plist, so that a build for another site, or a
// test with a site on loopback, changes them without touching the code: "ZRMakerSite",
// "ZRSupportMailAddress" and "ZRProfileCatalogue". A bundle without a key gives the maker's own
// address. Any thread.
#pragma once

#include <string>

namespace zr {

inline constexpr const char* kMakerSiteKey = "ZRMakerSite";
inline constexpr const char* kSupportMailAddressKey = "ZRSupportMailAddress";
inline constexpr const char* kProfileCatalogueKey = "ZRProfileCatalogue";

/// The site's root address, without a trailing "/".
std::string makerSiteAddress();
/// A page of the site: `path` starts with "/".
std::string makerPageAddress(const std::string& path);
/// The setup instructions ("/iphone_setup" on the site).
std::string setupInstructionsAddress();
std::string supportMailAddress();
std::string profileCatalogueAddress();

}  // namespace zr
