# Shared by the scripts: the project root, the Debian packages the project needs, and a quiet
# installer that does nothing when everything is already there.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Build toolchain, the libraries that stand in for the original's platforms, the test and
# benchmark frameworks, OpenSSL (a test-only reference for the ciphers), the CJK font, what the
# package and its tests use (logrotate, dpkg-shlibdeps, objcopy for the debug symbols, lintian,
# systemd's sysusers and tmpfiles, bash-completion), FUSE for the mounts that hang in tests and
# benchmarks, and zstd: the library of compressed backups and the program they are measured
# against.
PACKAGES=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev
    libsqlite3-dev libpugixml-dev libzstd-dev zstd
    libgtest-dev libgmock-dev libbenchmark-dev libssl-dev
    fonts-wqy-microhei
    xdg-utils
    iproute2 util-linux procps python3 logrotate dpkg-dev prometheus
    binutils lintian systemd bash-completion
    xvfb xauth trayer xdotool x11-utils
    bindfs fuse3
)

ensure_packages() {
    local missing=() p
    for p in "${PACKAGES[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' \
            || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
}

# configure_and_build DIR [cmake options...]
configure_and_build() {
    local dir=$1; shift
    cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" --parallel "$(nproc)"
}
