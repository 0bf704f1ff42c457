#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need; only the missing ones,
# so a second run does nothing. With --packaging, also what scripts/package.sh needs.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config git clang-format
    qt6-base-dev qt6-qpa-plugins qt6-svg-dev libqt6svg6 libgl-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libxcb1-dev libx11-dev libx11-xcb-dev libxext-dev libxrender-dev libxfixes-dev libxft-dev
    libpng-dev libvncserver-dev libgnutls28-dev nettle-dev
    xvfb xauth fonts-dejavu-core fonts-liberation2
    tigervnc-standalone-server tigervnc-tools openbox xdotool strace
    x11-apps x11-xserver-utils x11-utils imagemagick tigervnc-viewer openssl ca-certificates
    xdg-utils desktop-file-utils shared-mime-info
    openssh-client openssh-server iproute2
    libsecret-1-dev gnome-keyring dbus libsecret-tools libglib2.0-bin
)
if [ "${1:-}" = --packaging ]; then
    packages+=(dpkg-dev file lintian appstream systemd debootstrap util-linux)
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
