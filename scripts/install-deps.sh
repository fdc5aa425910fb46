#!/bin/sh
# Installs the Debian 12 packages Kelvane needs to build, test and run.
# Run as root; packages already present are left alone. xdg-utils opens the
# manual, the maker's pages and the presets folders with the desktop's own
# programs. The plug-in's tests load it in real hosts: lilv-utils and sordi
# describe the LV2 bundle, jalv and jackd2 play it on a JACK server with the
# dummy backend, and Ardour (headless, through ardour7-lua) plays the VST3.
# clang with its libFuzzer and sanitizer runtimes builds the fuzz targets.
set -eu

packages="build-essential cmake ccache pkg-config
juce-modules-source libasound2-dev libfreetype-dev libfontconfig1-dev
libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev libxext-dev
lv2-dev libjack-jackd2-dev libexpat1-dev libgtest-dev libgmock-dev xvfb xauth x11-utils libxtst-dev fonts-inter
xdg-utils lilv-utils sordi jackd2 jalv ardour dosfstools
clang libclang-rt-dev"

missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done

if [ -n "$missing" ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    # shellcheck disable=SC2086
    apt-get install -y --no-install-recommends $missing
fi
