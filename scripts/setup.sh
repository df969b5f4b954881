#!/usr/bin/env bash
# Installs every Debian package the project needs to build and run; with
# --tests also what the tests use (real hosts: a CLAP host with its JACK
# server, a VST3 host whose scanner indexes the VST3 bundle, and the LV2
# tools that validate, list and run the LV2 bundle; the circuit simulator the
# amplifier is checked against; the loudness meter the factory presets are
# measured with); with --docs what
# scripts/fidelity.py uses (that simulator and a plotting library).
# Quick when everything is present already.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config binutils
  libcairo2-dev libx11-dev libxtst-dev libfontconfig-dev libstb-dev libsndfile1-dev libsamplerate0-dev lv2-dev libjack-jackd2-dev
  fonts-dejavu-core fonts-dancingscript
  libgtest-dev libgmock-dev libbenchmark-dev libkissfft-dev
  xvfb xauth
)
for arg in "$@"; do
  case "$arg" in
    --tests) PACKAGES+=(qtractor jackd2 ardour ngspice lilv-utils sordi liblilv-dev jalv xdotool lintian libebur128-dev openbox pipewire pipewire-jack wireplumber dbus-bin) ;;
    --docs) PACKAGES+=(ngspice python3-matplotlib) ;;
    *) echo "usage: $0 [--tests] [--docs]" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
