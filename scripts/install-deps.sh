#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the hosts need (the web view's browser
# tests drive Debian's chromium through its driver), when missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libsqlite3-dev sqlite3
  libspdlog-dev
  nlohmann-json3-dev
  libphonenumber-dev
  libutf8proc-dev
  libedit-dev
  libcli11-dev
  libcpp-httplib-dev
  python3
  chromium chromium-driver python3-selenium
  libgtest-dev libgmock-dev
  libbenchmark-dev
  clang libclang-rt-14-dev
  # The format check of the lines a change touches (scripts/check-format.sh): clang-format-diff.
  clang-format
  gdb
  # Debian packages (scripts/check-packages.sh): dpkg-shlibdeps, CPack's file type probe, lintian;
  # the console's man page (help2man, read with man) and bash completion.
  dpkg-dev file lintian help2man man-db bash-completion
  # The ABI baselines of the platform libraries (scripts/check-abi.sh): abidw, abidiff.
  abigail-tools
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
echo "Installing: ${missing[*]}" >&2
"${sudo_cmd[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
