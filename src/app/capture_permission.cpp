/*
 * Decides a page's permission request by comparing its origin with the UI's, ignoring trailing
 * slashes.
 */
#include "app/capture_permission.h"

namespace orbeka {

namespace {

std::string_view withoutTrailingSlash(std::string_view origin) {
    while (!origin.empty() && origin.back() == '/') origin.remove_suffix(1);
    return origin;
}

}  // namespace

bool grantsPagePermission(std::string_view requestOrigin, std::string_view uiOrigin,
                          PagePermission permission) {
    if (permission != PagePermission::Camera) return false;
    const std::string_view ui = withoutTrailingSlash(uiOrigin);
    // Without the empty check, an unset UI origin would match an empty request origin.
    return !ui.empty() && withoutTrailingSlash(requestOrigin) == ui;
}

}  // namespace orbeka
