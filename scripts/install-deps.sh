#!/usr/bin/env bash
# Installs every Debian package the build, the app, the tests and the benchmarks need.
# Idempotent: asks apt only for what is missing, and refreshes the package lists only then.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build pkg-config make git
  libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev libpq-dev libmariadb-dev libmimalloc-dev
  libfmt-dev nlohmann-json3-dev uuid-dev libssl-dev libicu-dev
  clang libclang-rt-14-dev clang-16 libclang-rt-16-dev
  libsdl2-dev libcairo2-dev libpixman-1-dev libpango1.0-dev libportal-dev
  fonts-dejavu-core fonts-noto-core fonts-noto-color-emoji fonts-noto-cjk
  libx11-dev libxtst-dev
  libatk1.0-dev libatk-bridge2.0-dev
  # the file chooser's tests: a stand-in portal written in Python
  python3-dbus python3-gi
  postgresql mariadb-server openssl xvfb xauth
  dbus at-spi2-core python3-pyatspi
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"

# Package installation may start the distribution's own servers; the tests start throwaway ones.
for svc in postgresql mariadb mysql; do
  if command -v service >/dev/null 2>&1; then
    "${sudo_cmd[@]}" service "$svc" stop >/dev/null 2>&1 || true
  fi
done
