// What screens of this library ask of the in-app browser ("WebViewController", made by its
// registered name) when they push it themselves: the page to load when it is next shown.
// Main thread only.
#pragma once

#include <string>

namespace zr {

/// The maker's setup instructions, which the connect screen's "Setup Instructions" row opens.
inline constexpr const char* kSetupInstructionsUrl = "https://www.zorvoremote.com/iphone_setup";

class WebPagePresentation {
public:
    virtual ~WebPagePresentation() = default;
    virtual void setNewUrl(const std::string& url) = 0;
};

}  // namespace zr
