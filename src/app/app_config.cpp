/*
 * Fills the build-dependent settings from preprocessor macros, leaving the rest at their in-class
 * defaults; a nonzero ORBEKA_DEV_UI selects the dev server's origin instead of the embedded one.
 */
#include "app/app_config.h"

#include "app/build_settings.h"

namespace orbeka {

AppConfig buildConfig() {
    AppConfig config;
    config.version = ORBEKA_VERSION;
    config.devUi = ORBEKA_DEV_UI != 0;
    config.uiOrigin = config.devUi ? kDevUiOrigin : kEmbeddedUiOrigin;
    config.appUrl = ORBEKA_APP_URL;
    config.apiUrl = ORBEKA_API_URL;
    config.clientId = ORBEKA_CLIENT_ID;
    config.updateEndpoint = ORBEKA_UPDATE_ENDPOINT;
    config.updatePublicKey = ORBEKA_UPDATE_PUBKEY;
    return config;
}

}  // namespace orbeka
