// Pictures of the catalogue with the loopback peer's icons (Featured, a search with its
// scopes) and of an entry's detail with its screenshots, on a scale-2 phone, written as PNG
// files for a person to look at: into $ZR_RENDER_DIR, else <temp>/zr-catalogue-renders.

#include "CatalogueFixture.h"
#include "common/RenderPicture.h"

namespace zr::testing {
namespace {

class CatalogueRenders : public CatalogueTest {
public:
    void render(const std::string& name) {
        world.drain();
        writePicture(*world.window, "zr-catalogue-renders", name);
    }
};

TEST_F(CatalogueRenders, FeaturedSearchAndDetail) {
    ui::UIScreen::mainScreen().setScale(2.0);
    auto screen = open();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(iconsLoaded(screen->imageCache()));
    render("catalogue-featured");

    ASSERT_EQ(tapText(*world.window, "All Profiles"), "");
    world.advance(1);
    ASSERT_TRUE(iconsLoaded(screen->imageCache()));
    render("catalogue-all");

    auto bar = screen->searchDisplayController()->searchBar();
    bar->simulateBeginEditing();
    bar->simulateScopeSelection(1);
    bar->simulateTextChange("me");
    world.advance(1);
    render("catalogue-search-media");
    bar->simulateCancel();
    world.advance(1);

    ASSERT_EQ(tapText(*world.window, "Web Browser"), "");
    world.advance(1);
    auto detail = std::dynamic_pointer_cast<AppRepositoryDetailViewController>(world.nav->topViewController());
    ASSERT_TRUE(detail);
    ASSERT_TRUE(iconsLoaded(detail->imageCache()));
    render("catalogue-detail");
    detail->tableView()->setContentOffset(ui::CGPointMake(0, 200));
    render("catalogue-detail-screenshots");
}

}  // namespace
}  // namespace zr::testing
