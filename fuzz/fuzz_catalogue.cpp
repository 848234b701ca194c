// Arbitrary bytes read as the profile catalogue's document (an XML or binary property list)
// through the reader the catalogue screens use. It must never crash or hang; whatever it
// keeps is of the right type, so the screens can use every field as it stands.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "profiles/CatalogueDocument.h"

using namespace zr;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    auto root = dictionaryWithContentsOfData(bytes);
    auto catalogue = catalogueFromData(bytes);
    // The two forms agree: a catalogue exactly when the root is a dictionary.
    if (root.has_value() != catalogue.has_value()) std::abort();
    if (!catalogue) return 0;
    if (size > kMaximumCatalogueBytes) std::abort();
    for (const auto& entry : catalogue->profiles) {
        // The screens read these without further checks.
        (void)entry.iconForScale(2.0);
        for (const auto& shot : entry.screenshots) (void)shot.size();
    }
    return 0;
}
