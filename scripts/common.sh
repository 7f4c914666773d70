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
