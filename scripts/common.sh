# Shared by the entry scripts; sourced, not run.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$ROOT/build"
log() { printf '\033[1m==> %s\033[0m\n' "$*"; }

load_platform_settings() {
    local file="${ORBEKA_PLATFORM_ENV:-$ROOT/scripts/platform.env}"
    set -a
    # shellcheck disable=SC1090
    source "$file"
    set +a
}

# The UI bundle, built for the platform of the loaded settings; the host embeds it.
build_ui() {
    log "UI build"
    (cd "$ROOT/ui" &&
        VITE_ORBEKA_APP_URL="$ORBEKA_APP_URL" VITE_ORBEKA_API_URL="$ORBEKA_API_URL" \
        VITE_ORBEKA_CLIENT_ID="$ORBEKA_CLIENT_ID" \
        VITE_ORBEKA_FRAME_ORIGINS="${ORBEKA_FRAME_ORIGINS:-}" npm run --silent build)
}

# configure_host DIR [cmake options...]: a Release configuration of the host for the loaded
# platform settings and ORBEKA_UPDATE_PUBKEY.
configure_host() {
    local dir="$1"
    shift
    cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DORBEKA_APP_URL="$ORBEKA_APP_URL" -DORBEKA_API_URL="$ORBEKA_API_URL" \
        -DORBEKA_CLIENT_ID="$ORBEKA_CLIENT_ID" -DORBEKA_UPDATE_ENDPOINT="$ORBEKA_UPDATE_ENDPOINT" \
        -DORBEKA_UPDATE_PUBKEY="$ORBEKA_UPDATE_PUBKEY" \
        -DORBEKA_FRAME_ORIGINS="${ORBEKA_FRAME_ORIGINS:-}" \
        "$@" >/dev/null
}
