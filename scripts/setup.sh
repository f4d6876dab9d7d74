#!/usr/bin/env bash
# Installs the Debian packages Brumvale needs, configures and builds it, and
# then runs the program or the tests.
#
#   scripts/setup.sh build   install and build (default)
#   scripts/setup.sh test    install, build, and run every test, plain and
#                            under AddressSanitizer + UndefinedBehaviorSanitizer,
#                            and the threaded tests under ThreadSanitizer
#   scripts/setup.sh run     install, build and start the program
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mode="${1:-build}"
jobs="$(nproc 2>/dev/null || echo 2)"

install_packages() {
  local missing=()
  while read -r pkg; do
    pkg="${pkg%%#*}"
    pkg="${pkg//[[:space:]]/}"
    [[ -z "$pkg" ]] && continue
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done < "$root/scripts/packages.txt"
  if ((${#missing[@]})); then
    local sudo=()
    if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
    echo "setup: installing ${missing[*]}"
    "${sudo[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y "${missing[@]}"
  fi
}

build() {
  local dir="$1"; shift
  cmake -S "$root" -B "$root/build/$dir" -G Ninja "$@"
  cmake --build "$root/build/$dir" -j "$jobs"
}

# Configures like build() but builds one target only.
build_target() {
  local dir="$1" target="$2"; shift 2
  cmake -S "$root" -B "$root/build/$dir" -G Ninja "$@"
  cmake --build "$root/build/$dir" -j "$jobs" --target "$target"
}

run_tests() {
  local dir="$1"; shift
  (cd "$root/build/$dir" && ctest --output-on-failure -j "$jobs" "$@")
}

install_packages
case "$mode" in
  build)
    build release -DKX_WERROR=ON
    ;;
  test)
    build release -DKX_WERROR=ON
    run_tests release
    build asan -DKX_WERROR=ON -DKX_SANITIZE=ON -DKX_BENCHMARKS=OFF
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_tests asan
    # Only the tests labelled "threads" are built and run here.
    build_target tsan thread_tests -DKX_WERROR=ON -DKX_TSAN=ON -DKX_BENCHMARKS=OFF
    TSAN_OPTIONS=halt_on_error=1 run_tests tsan -L threads
    ;;
  run)
    build release -DKX_WERROR=ON
    shift || true
    exec "$root/build/release/brumvale" "$@"
    ;;
  *)
    echo "usage: scripts/setup.sh [build|test|run]" >&2
    exit 2
    ;;
esac
