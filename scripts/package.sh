#!/usr/bin/env bash
# Builds the Debian packages in build/package, checks their contents, lintian's verdict and the
# desktop files, then installs them into a fresh Debian 12 root and, there, as a user who is not
# root, starts the manager on a private Xvfb: its settings file must be the user's own, its session
# must show as a card, and its window must appear, on a Wayland desktop with XWayland too.
# Needs root (debootstrap, chroot) and Debian's package registry. The first run makes the Debian 12
# root and keeps it, with the packages it fetched, under build/package.
# Usage: scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
prefix="package: "
say() { echo "== $* =="; }

[ "$(id -u)" -eq 0 ] || { echo "${prefix}needs root (debootstrap, chroot)" >&2; exit 1; }
scripts/install-deps.sh --packaging

out=$PWD/build/package
mkdir -p "$out"
# Not under /tmp, which may be too small for a Debian root.
runtime=$(mktemp -d "$out/run.XXXXXX")
source scripts/lib/process-groups.sh

say "Building"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# The hardening that Debian builds its own packages with.
flags=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS)
flags+=" $(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS)"
cmake -S . -B "$out/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get LDFLAGS)" \
    -DCORVISTO_TESTS=OFF -DCORVISTO_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build "$out/build" --parallel 2
rm -f "$out"/build/*.deb
(cd "$out/build" && cpack >/dev/null)
manager_deb=$(ls "$out"/build/corvisto-manager_*.deb)
alive_deb=$(ls "$out"/build/corvisto-alive_*.deb)

say "Contents"
expect_files() {
    local deb=$1 listing path
    shift
    listing=$(dpkg-deb -c "$deb" | awk '{print $6}')
    echo "$(basename "$deb"): $(grep -vc '/$' <<<"$listing") files"
    for path in "$@"; do
        grep -qx "\\.$path" <<<"$listing" || fail "$(basename "$deb") lacks $path"
    done
    ! grep -q '^\./usr/local/' <<<"$listing" || fail "$(basename "$deb") installs under /usr/local"
}
expect_files "$manager_deb" /usr/bin/corvisto-manager /usr/lib/corvisto-manager/vncviewer \
    /usr/lib/corvisto-manager/vncviewer-dialogs /usr/lib/corvisto-manager/corvisto-askpass \
    /usr/lib/corvisto-manager/corvisto-wall \
    /usr/share/applications/org.corvisto.Manager.desktop /usr/share/mime/packages/org.corvisto.Manager-mime.xml \
    /usr/share/icons/hicolor/scalable/apps/org.corvisto.Manager.svg \
    /usr/share/metainfo/org.corvisto.Manager.metainfo.xml \
    /usr/share/man/man1/corvisto-manager.1.gz /usr/share/man/man1/corvisto-vncviewer.1.gz \
    /usr/share/doc/corvisto-manager/copyright
expect_files "$alive_deb" /usr/bin/corvisto-alive /usr/lib/systemd/system/corvisto-alive.service \
    /usr/share/man/man1/corvisto-alive.1.gz /usr/share/doc/corvisto-alive/copyright
dpkg-deb -f "$manager_deb" Depends
# Sessions through an SSH gateway run the system's own ssh.
dpkg-deb -f "$manager_deb" Depends | grep -q openssh-client || fail "corvisto-manager does not depend on openssh-client"
dpkg-deb -f "$alive_deb" Depends

say "lintian"
lintian --fail-on error --info "$manager_deb" "$alive_deb"
say "desktop-file-validate, appstreamcli validate, systemd-analyze verify"
desktop-file-validate packaging/org.corvisto.Manager.desktop
appstreamcli validate --no-net "$out/build/packaging/org.corvisto.Manager.metainfo.xml"
# The unit is checked where the package puts it, beside the program it names.
mkdir -p "$runtime/unit/usr/bin" "$runtime/unit/usr/lib/systemd/system"
cp "$out/build/alive/corvisto-alive" "$runtime/unit/usr/bin/"
cp "$out/build/packaging/corvisto-alive.service" "$runtime/unit/usr/lib/systemd/system/"
systemd-analyze verify --man=no --recursive-errors=no --root="$runtime/unit" \
    /usr/lib/systemd/system/corvisto-alive.service

say "A fresh Debian 12 root"
# The registry this machine's apt uses, unless one is given.
mirror=${CORVISTO_DEBIAN_MIRROR:-$(
    { cat /etc/apt/sources.list /etc/apt/sources.list.d/*.sources 2>/dev/null || true; } |
        awk '/^deb / && / bookworm / {print $2; exit} /^URIs:/ {print $2; exit}'
)}
[ -n "$mirror" ] || fail "no Debian mirror known: set CORVISTO_DEBIAN_MIRROR"
if [ ! -s "$out/debian12-root.tar" ]; then
    debootstrap --variant=minbase --include=xvfb,x11-utils bookworm "$runtime/bootstrap" "$mirror"
    tar -C "$runtime/bootstrap" -cf "$out/debian12-root.tar.part" .
    mv "$out/debian12-root.tar.part" "$out/debian12-root.tar"
fi
root=$runtime/root
mkdir "$root"
tar -C "$root" -xf "$out/debian12-root.tar"
cp /etc/resolv.conf "$root/etc/resolv.conf"
echo "deb $mirror bookworm main" >"$root/etc/apt/sources.list"
cp "$manager_deb" "$alive_deb" "$root/tmp/"
cp scripts/lib/package-check.sh "$root/tmp/"
mkdir -p "$out/apt-archives"

say "Installing and starting in the fresh root"
# A private mount and process namespace: the mounts go, and every process started in there ends,
# when it does.
# shellcheck disable=SC2016 # expanded by the inner shell
unshare --mount --pid --fork --kill-child --propagation private bash -euo pipefail -c '
    root=$1 archives=$2
    mount --rbind /dev "$root/dev"
    mount -t proc proc "$root/proc"
    mount --bind "$archives" "$root/var/cache/apt/archives"
    chroot "$root" apt-get update -qq
    chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq x11-apps \
        /tmp/$(basename "$3") /tmp/$(basename "$4") >/dev/null
    chroot "$root" useradd --create-home alice
    chroot "$root" runuser -u alice -- env -i HOME=/home/alice PATH=/usr/bin:/bin \
        bash /tmp/package-check.sh
' package "$root" "$out/apt-archives" "$manager_deb" "$alive_deb"
convert "$root/tmp/window.xwd" "$out/installed-window.png"
echo "${prefix}the installed manager's window: $out/installed-window.png"
echo "${prefix}all checks passed"
