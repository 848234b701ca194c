/*
 * Looks the address up anew on each call, so a changed override counts from the next call on.
 */
#include "profiles/CatalogueAddress.h"

#include "platform/Bundle.h"
#include "platform/Check.h"

namespace zr {

namespace {

std::optional<std::string>& override() {
    static std::optional<std::string> value;
    return value;
}

}  // namespace

void setCatalogueBaseURLOverride(std::optional<std::string> baseURL) {
    ZR_DCHECK_MAIN_THREAD();
    override() = std::move(baseURL);
}

std::string catalogueBaseURL() {
    ZR_DCHECK_MAIN_THREAD();
    std::string base =
        override() ? *override()
                   : platform::Bundle::mainBundle().objectForInfoDictionaryKey(kCatalogueURLInfoKey).stringValue();
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

std::string catalogueDocumentURL() {
    const std::string base = catalogueBaseURL();
    return base.empty() ? std::string() : base + "/" + kCatalogueFileName;
}

}  // namespace zr
