#include "screens/AppServices.h"

namespace zr {

std::shared_ptr<AppServices> AppServices::shared() {
    return std::dynamic_pointer_cast<AppServices>(ui::UIApplication::sharedApplication().delegate());
}

}  // namespace zr
