// Snippet settings in the snippet application's layout, as it publishes them on the shared
// pasteboard: groups of snippets, each with its abbreviation, text and expansion mode.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/Value.h"

namespace zr::testing {

struct SnippetSpec {
    std::string abbreviation;
    std::string text;
    int mode = 0;
    std::string uuid = {};
};

struct GroupSpec {
    std::string name;
    std::vector<SnippetSpec> snippets;
    int expandAfterMode = 0;
    std::string uuid = {};
};

/// A settings dictionary in the Quillex application's layout; snippets and groups without a
/// uuid get "S-<n>" and "G-<name>".
inline platform::Value settingsWith(const std::vector<GroupSpec>& groups,
                                    std::initializer_list<std::pair<std::string, platform::Value>> extra = {}) {
    std::vector<platform::Value> groupPlists, snippetPlists;
    int counter = 0;
    for (const auto& g : groups) {
        std::vector<platform::Value> uuids;
        for (const auto& s : g.snippets) {
            std::string uuid = s.uuid.empty() ? "S-" + std::to_string(++counter) : s.uuid;
            uuids.emplace_back(uuid);
            snippetPlists.push_back(platform::Value::dictionary(
                {{"abbreviation", s.abbreviation}, {"plainText", s.text}, {"abbreviationMode", s.mode}, {"uuidString", uuid}}));
        }
        groupPlists.push_back(platform::Value::dictionary(
            {{"name", g.name},
             {"uuidString", g.uuid.empty() ? "G-" + g.name : g.uuid},
             {"snippetUUIDs", platform::Value::array(std::move(uuids))},
             {"expandAfterMode", g.expandAfterMode}}));
    }
    auto settings = platform::Value::dictionary(
        {{"groupsQX2", platform::Value::array(std::move(groupPlists))},
         {"snippetsQX2", platform::Value::array(std::move(snippetPlists))}});
    for (const auto& [k, v] : extra) settings.asMutableDictionary()->setObjectForKey(v, k);
    return settings;
}

}  // namespace zr::testing
