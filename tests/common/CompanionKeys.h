// The keys the scripted companion server (peers/zorvo_connect_server.py) reports it was sent.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "common/PythonPeer.h"

namespace zr::testing {

/// The key lines the companion peer reports, in order: "+x" a press of x, "-x" its release.
/// Reading stops once no line has come for `quietSeconds`, once `done(keys)` holds, or at
/// `most` keys.
inline std::vector<std::string> companionKeys(PythonPeer& peer, double quietSeconds, std::size_t most,
                                              const std::function<bool(const std::vector<std::string>&)>& done = {}) {
    std::vector<std::string> keys;
    while (keys.size() < most) {
        const platform::Value e = peer.readJson(quietSeconds);
        if (e.isNull()) break;
        const auto& line = e["line"];
        const std::string id = line["id"].stringValue();
        if (id != "keyCharPress" && id != "keyCodePress") continue;
        keys.push_back((line["down"].boolValue() ? "+" : "-") + line["key"].stringValue());
        if (done && done(keys)) break;
    }
    return keys;
}

/// The keys on one line, for a failure's message.
inline std::string joinedKeys(const std::vector<std::string>& keys) {
    std::string all;
    for (const auto& k : keys) all += k + " ";
    return all;
}

}  // namespace zr::testing
