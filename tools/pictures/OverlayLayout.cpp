/*
 * Turns the presentation overlay's property list into button rectangles, each with its label and a
 * symbol name. The resources directory must be set before the first call of presentationOverlay(),
 * which parses the file once and keeps the result, even an empty one, until the program ends.
 */
#include "OverlayLayout.h"

#include <map>

#include "platform/PropertyList.h"

namespace zr::pictures {

namespace {
std::filesystem::path& resourcesDir() {
    static std::filesystem::path dir;
    return dir;
}
}  // namespace

void setResourcesDirectory(std::filesystem::path dir) { resourcesDir() = std::move(dir); }

const std::vector<OverlayButtonLayout>& presentationOverlay() {
    // Initialising a local static runs once even when several painter threads arrive together; the
    // others wait for it.
    static const std::vector<OverlayButtonLayout> buttons = [] {
        static const std::map<std::string, std::string> glyphs = {
            {"Previous", "arrow_left"}, {"Next", "arrow_right"}, {"Start", "play"}, {"Blank", "sleep"},
            {"End", "close"},           {"First", "prev"},       {"Last", "next"},
        };
        std::vector<OverlayButtonLayout> out;
        auto root = platform::readPropertyListFile(resourcesDir() / "Apps" / "Presentation" / "Slides.plist");
        if (!root.ok()) return out;
        auto list = (*root)["buttons"].asArray();
        if (!list) return out;
        for (const platform::Value& b : *list) {
            OverlayButtonLayout l;
            l.x = b["x"].doubleValue();
            l.y = b["y"].doubleValue();
            l.width = b["width"].doubleValue();
            l.height = b["height"].doubleValue();
            l.label = b["id"].stringValue();
            auto g = glyphs.find(l.label);
            // An id without an entry in the table above still gets a symbol.
            l.glyph = g != glyphs.end() ? g->second : "grid";
            out.push_back(std::move(l));
        }
        return out;
    }();
    return buttons;
}

}  // namespace zr::pictures
