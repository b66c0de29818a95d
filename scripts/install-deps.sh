#!/usr/bin/env bash
# Installs what the build and the tests need, from Debian's and npm's registries only.
# Idempotent: packages already present are not touched, npm ci runs only when the lock file changed.
set -euo pipefail
cd "$(dirname "$0")/.."

# One package per line; each piece adds what it needs here.
APT_PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git
  clang-format clang-tidy
  # desktop host
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev
  # shared libraries
  nlohmann-json3-dev libsimdjson-dev libssl-dev libcurl4-openssl-dev libsodium-dev libargon2-dev
  libsecret-1-dev libsqlite3-dev libcpp-httplib-dev libzip-dev libxlsxwriter-dev
  libctemplate-dev libhowardhinnant-date-dev tzdata libzint-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool webkit2gtk-driver chromium
  dbus dbus-x11 gnome-keyring
  cups cups-client cups-bsd
  minisign openssl
  xdg-utils
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${APT_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "Installing ${#missing[@]} Debian packages: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The client's tools need Node.js 20.19 or newer; Debian 12's own nodejs is older, so only
# install it when there is no node at all, and say plainly when the one present is too old.
if ! command -v node >/dev/null 2>&1; then
  DEBIAN_FRONTEND=noninteractive ${SUDO:-} apt-get install -y -qq nodejs npm >/dev/null
fi
if ! node -e 'const [a,b]=process.versions.node.split(".").map(Number); process.exit(a>20||(a===20&&b>=19)?0:1)'; then
  echo "Node.js $(node --version) is too old: the client build needs Node.js 20.19 or newer." >&2
  exit 1
fi

# Node packages: reinstall only when package-lock.json differs from what was installed.
stamp=node_modules/.tulvar-lock.sha256
want=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
  echo "Installing npm packages (npm ci)"
  npm ci --no-audit --no-fund --loglevel=error
  echo "$want" >"$stamp"
fi
