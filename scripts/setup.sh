#!/usr/bin/env bash
# Installs every Debian package the project needs to build and run; with
# --tests also what the tests use (real hosts: a CLAP host with its JACK
# server, a VST3 host whose scanner indexes the VST3 bundle, and the LV2
# tools that validate, list and run the LV2 bundle; the circuit simulator the
# amplifier is checked against; the loudness meter the factory presets are
# measured with); with --docs what
# scripts/fidelity.py uses (that simulator and a plotting library).
# Quick when everything is present already. `file` and dpkg-dev (dpkg-deb,
# dpkg-shlibdeps) are for CPack's Debian generator. --list prints the
# packages (of the lists asked for) instead of installing them.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config binutils file dpkg-dev
  libcairo2-dev libx11-dev libxtst-dev libfontconfig-dev libstb-dev libsndfile1-dev libsamplerate0-dev lv2-dev libjack-jackd2-dev
  fonts-dejavu-core fonts-dancingscript
  libgtest-dev libgmock-dev libbenchmark-dev libkissfft-dev
  xvfb xauth
)
LIST=0
for arg in "$@"; do
  case "$arg" in
    --list) LIST=1 ;;
    --tests) PACKAGES+=(qtractor jackd2 ardour ngspice lilv-utils sordi liblilv-dev jalv xdotool lintian procps x11-utils libebur128-dev python3 valgrind openbox pipewire pipewire-jack wireplumber dbus-bin) ;;
    --docs) PACKAGES+=(ngspice python3-matplotlib) ;;
    *) echo "usage: $0 [--tests] [--docs] [--list]" >&2; exit 2 ;;
  esac
done
if [ "$LIST" -eq 1 ]; then
  printf '%s\n' "${PACKAGES[@]}"
  exit 0
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "missing packages: ${missing[*]}" >&2
    echo "installing them needs root: run this as root, or install sudo and give your user its rights" >&2
    exit 1
  fi
  SUDO="sudo"
fi
echo "installing: ${missing[*]}"
$SUDO apt-get update -qq
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
