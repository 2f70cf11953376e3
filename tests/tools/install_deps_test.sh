#!/bin/bash
# tools/install-deps.sh against stand-ins for dpkg-query, apt-get, sudo and id:
# what it finds missing, what it installs and how, and what it says when it
# cannot install. Nothing is installed.
#
#   install_deps_test.sh PATH/TO/install-deps.sh
set -uo pipefail
script=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# A bin folder with the real tools the script uses and stand-ins for the rest.
# INSTALLED lists the packages the stand-in dpkg-query knows as installed;
# every stand-in call is logged to $scratch/calls.
make_bin() { # make_bin DIR UID WITH_SUDO
  local bin=$1
  mkdir -p "$bin"
  for tool in grep sed cat cut tr; do ln -sf "$(command -v $tool)" "$bin/$tool"; done
  cat >"$bin/dpkg-query" <<EOF
#!/bin/bash
status=0
for p in "\$@"; do
  case "\$p" in -*) continue ;; esac
  if grep -qx "\$p" "$scratch/installed"; then echo "\$p:amd64 installed \$(grep "^\$p " "$scratch/provides" | cut -d' ' -f2-)"
  else echo "dpkg-query: no packages found matching \$p" >&2; status=1; fi
done
exit \$status
EOF
  printf '#!/bin/bash\necho "apt-get $*" >>"%s/calls"\n' "$scratch" >"$bin/apt-get"
  printf '#!/bin/bash\necho %s\n' "$2" >"$bin/id"
  if [ "$3" = yes ]; then
    printf '#!/bin/bash\necho "sudo $*" >>"%s/calls"\n"$@"\n' "$scratch" >"$bin/sudo"
  fi
  chmod +x "$bin"/*
}
make_bin "$scratch/root" 0 no
make_bin "$scratch/user-sudo" 1000 yes
make_bin "$scratch/user" 1000 no

# case NAME BIN INSTALLED ARGS EXPECT_RC EXPECT_OUT EXPECT_CALLS
# EXPECT_OUT and EXPECT_CALLS are the whole output (stdout and stderr) and the
# whole log of stand-in calls, exactly; empty means nothing at all.
check() {
  local name=$1 bin=$2 installed=$3 args=$4 want_rc=$5 want_out=$6 want_calls=$7
  tr ' ' '\n' <<<"$installed" >"$scratch/installed"
  printf '%s\n' "${PROVIDES-}" >"$scratch/provides"
  : >"$scratch/calls"
  local out rc calls
  # shellcheck disable=SC2086
  out=$(PATH="$scratch/$bin" /bin/bash "$script" $args 2>&1)
  rc=$?
  calls=$(cat "$scratch/calls")
  local ok=1
  [ "$rc" = "$want_rc" ] || ok=0
  [ "$out" = "$want_out" ] || ok=0
  [ "$calls" = "$want_calls" ] || ok=0
  if [ $ok -eq 1 ]; then
    echo "ok    $name"
  else
    echo "FAIL  $name: exit $rc (want $want_rc)"
    echo "      output: $out"
    echo "      calls:  $calls"
    failures=$((failures + 1))
  fi
}

all="cmake g++ make pkg-config libgtest-dev netpbm python3-pil pngcheck openexr ffmpeg"
check "nothing missing: silent, no call" \
  root "$all" "build tests" 0 "" ""
check "check mode names what is missing and installs nothing" \
  root "cmake make" "--check build tests" 1 \
  "missing packages: g++ pkg-config libgtest-dev netpbm python3-pil pngcheck openexr ffmpeg (install them with: sudo apt-get install g++ pkg-config libgtest-dev netpbm python3-pil pngcheck openexr ffmpeg)" ""
check "check mode with nothing missing is silent" \
  root "$all" "--check build tests" 0 "" ""
check "root: one update, then only the missing packages" \
  root "cmake g++ make pkg-config" "build tests" 0 "installing: libgtest-dev netpbm python3-pil pngcheck openexr ffmpeg" \
  "apt-get update -qq
apt-get install -y -qq libgtest-dev netpbm python3-pil pngcheck openexr ffmpeg"
check "not root: through sudo" \
  user-sudo "cmake g++ make" "build" 0 "installing: pkg-config" \
  "sudo apt-get update -qq
apt-get update -qq
sudo apt-get install -y -qq pkg-config
apt-get install -y -qq pkg-config"
check "not root and no sudo: one line with the command, exit 1" \
  user "cmake" "build" 1 \
  "missing packages: g++ make pkg-config; not root and no sudo: install them with: sudo apt-get install g++ make pkg-config" ""
check "a package in two groups is asked for once" \
  root "" "--check tests tests" 1 \
  "missing packages: libgtest-dev netpbm python3-pil pngcheck openexr ffmpeg (install them with: sudo apt-get install libgtest-dev netpbm python3-pil pngcheck openexr ffmpeg)" ""
check "unknown group: usage error" \
  root "$all" "nosuchgroup" 2 \
  "install-deps.sh: unknown group 'nosuchgroup' (groups: build designer tests lint fuzz bench python web)" ""
check "unknown option: usage error" \
  root "$all" "--frobnicate" 2 "install-deps.sh: unknown option '--frobnicate' (try --help)" ""

PROVIDES="nodejs nodejs-dev, nodejs-doc, npm"
check "a package that an installed one provides is not missing" \
  root "nodejs chromium" "--check web" 1 \
  "missing packages: chromium-driver (install them with: sudo apt-get install chromium-driver)" ""
check "nor is it installed" \
  root "nodejs chromium chromium-driver" "web" 0 "" ""
PROVIDES="nodejs nodejs-dev"
check "one that it does not provide is" \
  root "nodejs chromium chromium-driver" "--check web" 1 \
  "missing packages: npm (install them with: sudo apt-get install npm)" ""
unset PROVIDES

# --help prints the whole comment at the top, from its first line to its last.
help=$(PATH="$scratch/root" /bin/bash "$script" --help 2>&1)
case "$help" in
  "The Debian packages this project needs"*"--list prints the packages of the groups."*"is added here, in its group.")
    echo "ok    help: the whole comment" ;;
  *)
    echo "FAIL  help: the whole comment"
    echo "      output: $help"
    failures=$((failures + 1))
    ;;
esac

if [ $failures -gt 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
