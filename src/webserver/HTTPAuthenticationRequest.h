// HTTPAuthenticationRequest: a request's "Authorization" header taken apart
// (Basic and Digest). Digest parameters are found by their exact name, with
// quoted values read up to their closing quote (backslash escapes honoured),
// so "cnonce" is never mistaken for "nonce" and a comma inside quotes does
// not end a value.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "webserver/HTTPMessage.h"

namespace zr {

class HTTPAuthenticationRequest {
public:
    explicit HTTPAuthenticationRequest(const HTTPMessage& request);

    bool isBasic() const { return isBasic_; }
    bool isDigest() const { return isDigest_; }
    const std::optional<std::string>& base64Credentials() const { return base64Credentials_; }
    const std::optional<std::string>& username() const { return username_; }
    const std::optional<std::string>& realm() const { return realm_; }
    const std::optional<std::string>& nonce() const { return nonce_; }
    const std::optional<std::string>& uri() const { return uri_; }
    const std::optional<std::string>& qop() const { return qop_; }
    const std::optional<std::string>& nc() const { return nc_; }
    const std::optional<std::string>& cnonce() const { return cnonce_; }
    const std::optional<std::string>& response() const { return response_; }

    /// The value of parameter `param` when it is written quoted; nullopt otherwise.
    static std::optional<std::string> quotedSubHeaderFieldValueFromHeaderFieldValue(const std::string& param,
                                                                                    const std::string& header);
    /// The value of parameter `param` when it is written as a bare token; nullopt otherwise.
    static std::optional<std::string> nonquotedSubHeaderFieldValueFromHeaderFieldValue(const std::string& param,
                                                                                       const std::string& header);

private:
    bool isBasic_ = false;
    bool isDigest_ = false;
    std::optional<std::string> base64Credentials_, username_, realm_, nonce_, uri_, qop_, nc_, cnonce_, response_;
};

}  // namespace zr
