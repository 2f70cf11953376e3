#!/usr/bin/env bash
# The Debian packages this project needs, in one place, grouped by what needs
# them. Installs the missing ones, or with --check only lists them.
#
#   tools/install-deps.sh [--check] [--list] [GROUP...]
#
# Groups (default: all of them):
#   build     compiler, CMake, make, pkg-config: the program itself
#   designer  the libraries of the designer's commands (render, prewarp, ...;
#             FFmpeg's own for apply's video files)
#   tests     GoogleTest and the picture readers that the tests check our
#             files with (netpbm, Pillow, pngcheck, OpenEXR's exrheader) and
#             ffmpeg, the real client of the warp maps and the raw video pipe,
#             for make test
#   lint      clang-format and clang-tidy, for make lint
#   fuzz      clang with its fuzzer runtime, for make fuzz
#   bench     Google Benchmark, for make bench
#   python    pybind11, the Python headers, numpy and pytest: the Python
#             module and its tests, for make test
#   web       Node.js and npm, which build the page of `surfproj view`
#             (three.js from the npm registry, web/package-lock.json), and
#             Chromium with its driver, the browser its tests drive headless
#
# A package that another installed package provides counts as installed
# (npm, in a Node.js that bundles it).
# Nothing missing: prints nothing and exits 0. Otherwise it names what it
# installs and runs apt-get update once, then apt-get install (through sudo
# when not root). When it cannot install (no root and no sudo), or with
# --check, it prints one line naming the missing packages and the command
# that installs them, and exits 1. --list prints the packages of the groups.
#
# A package added to the project is added here, in its group.
set -euo pipefail

packages_of() {
  case "$1" in
    build) echo "cmake g++ make pkg-config" ;;
    designer) echo "libcli11-dev libtomlplusplus-dev libstb-dev zlib1g-dev libassimp-dev libtinyobjloader-dev libtinygltf-dev libembree-dev libcairo2-dev libfontconfig-dev libopencv-calib3d-dev libopencv-contrib-dev libzip-dev libopenexr-dev libavformat-dev libavcodec-dev libswscale-dev libavutil-dev libmeshoptimizer-dev" ;;
    tests) echo "libgtest-dev netpbm python3-pil pngcheck openexr ffmpeg" ;;
    lint) echo "clang-format clang-tidy" ;;
    fuzz) echo "clang libclang-rt-14-dev" ;;
    bench) echo "libbenchmark-dev" ;;
    python) echo "pybind11-dev python3-dev python3-numpy python3-pytest" ;;
    web) echo "nodejs npm chromium chromium-driver" ;;
    *) return 1 ;;
  esac
}
all_groups=(build designer tests lint fuzz bench python web)

check_only=0
list_only=0
groups=()
for arg in "$@"; do
  case "$arg" in
    --check) check_only=1 ;;
    --list) list_only=1 ;;
    -h | --help)
      sed -n '2,${/^#/!q;s/^# \{0,1\}//p;}' "$0"
      exit 0
      ;;
    -*)
      echo "install-deps.sh: unknown option '$arg' (try --help)" >&2
      exit 2
      ;;
    *)
      if ! packages_of "$arg" >/dev/null; then
        echo "install-deps.sh: unknown group '$arg' (groups: ${all_groups[*]})" >&2
        exit 2
      fi
      groups+=("$arg")
      ;;
  esac
done
[ ${#groups[@]} -gt 0 ] || groups=("${all_groups[@]}")

wanted=()
for group in "${groups[@]}"; do
  for package in $(packages_of "$group"); do
    case " ${wanted[*]-} " in *" $package "*) ;; *) wanted+=("$package") ;; esac
  done
done

if [ "$list_only" -eq 1 ]; then
  printf '%s\n' "${wanted[@]}"
  exit 0
fi

# One dpkg-query for all of them; a package it does not know is missing,
# unless an installed one provides it.
installed=$(dpkg-query -W -f='${Package} ${db:Status-Status} ${Provides}\n' "${wanted[@]}" 2>/dev/null || true)
provided=$( (grep -E '^[^ ]+ installed ' <<<"$installed" || true) | cut -d' ' -f3- | tr ',' '\n' | sed 's/^ *//; s/ .*//')
missing=()
for package in "${wanted[@]}"; do
  if ! grep -Eq "^${package//+/\\+}(:[a-z0-9]+)? installed( |$)" <<<"$installed" &&
    ! grep -qxF "$package" <<<"$provided"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

install_command="sudo apt-get install ${missing[*]}"
if [ "$check_only" -eq 1 ]; then
  echo "missing packages: ${missing[*]} (install them with: $install_command)"
  exit 1
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    sudo=(sudo)
  else
    echo "missing packages: ${missing[*]}; not root and no sudo: install them with: $install_command" >&2
    exit 1
  fi
fi

echo "installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}"
