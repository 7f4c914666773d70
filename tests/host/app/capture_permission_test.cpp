/*
 * Tests which page may use which capture device, by comparing the page's origin with that of the
 * packaged UI.
 */
#include "app/capture_permission.h"

#include <gtest/gtest.h>

namespace orbeka {
namespace {

// A trailing slash is tolerated, but the rest must match in full: one look-alike extends the UI's
// origin and another is a shortened form of it. A request for camera and microphone together is
// refused whole, not granted in part.
TEST(PagePermission, TheCameraGoesToThePackagedUiOnly) {
    struct Case {
        const char* origin;
        PagePermission permission;
        bool granted;
    };
    const Case cases[] = {
        {"orbeka://localhost", PagePermission::Camera, true},
        {"orbeka://localhost/", PagePermission::Camera, true},
        {"orbeka://localhost", PagePermission::Microphone, false},
        {"orbeka://localhost", PagePermission::CameraAndMicrophone, false},
        {"orbeka://localhost", PagePermission::Other, false},
        // The platform's pages in the back-office frame, and look-alikes.
        {"https://app.orbeka.test", PagePermission::Camera, false},
        {"orbeka://localhost.evil", PagePermission::Camera, false},
        {"orbeka://local", PagePermission::Camera, false},
        {"http://orbeka.localhost", PagePermission::Camera, false},
        {"", PagePermission::Camera, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.origin);
        EXPECT_EQ(grantsPagePermission(c.origin, "orbeka://localhost", c.permission), c.granted);
    }
}

// Two empty origins are equal, and so are two of "/" once the slash is dropped, so equality alone
// would grant the camera here.
TEST(PagePermission, NoUiOriginGrantsNothing) {
    EXPECT_FALSE(grantsPagePermission("", "", PagePermission::Camera));
    EXPECT_FALSE(grantsPagePermission("/", "/", PagePermission::Camera));
}

}  // namespace
}  // namespace orbeka
