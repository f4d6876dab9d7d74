#!/usr/bin/env bash
# Installs the Debian packages Brumvale needs, configures and builds it, and
# then runs the program or the tests.
#
#   scripts/setup.sh build   install and build (default)
#   scripts/setup.sh test    install, build, and run every test, plain and
#                            under AddressSanitizer + UndefinedBehaviorSanitizer,
#                            and the threaded tests under ThreadSanitizer
#   scripts/setup.sh run     install, build the program and its assets only,
#                            and start it; arguments after "run" go to the
#                            program
#
# "-j N" before or right after the mode sets the number of build jobs (all
# processors by default).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc 2>/dev/null || echo 2)"

usage() {
  echo "usage: scripts/setup.sh [-j N] [build|test|run [-j N] [program options]]" >&2
  exit 2
}

# The jobs count: "-j N", "-jN" or "--jobs N".
take_jobs() {
  local value="$1"
  if [[ ! "$value" =~ ^[1-9][0-9]*$ ]]; then
    echo "setup: -j needs a number of jobs from 1 on, not \"$value\"" >&2
    exit 2
  fi
  jobs="$value"
}

mode=""
while (($#)); do
  case "$1" in
    -j|--jobs)
      (($# >= 2)) || usage
      take_jobs "$2"
      shift 2
      ;;
    -j[0-9]*)
      take_jobs "${1#-j}"
      shift
      ;;
    build|test|run)
      [[ -z "$mode" ]] || usage
      mode="$1"
      shift
      # After "run" and its jobs count, the rest is the program's.
      if [[ "$mode" == run ]]; then
        case "${1:-}" in
          -j|--jobs) (($# >= 2)) || usage; take_jobs "$2"; shift 2 ;;
          -j[0-9]*) take_jobs "${1#-j}"; shift ;;
        esac
        break
      fi
      ;;
    *)
      usage
      ;;
  esac
done
mode="${mode:-build}"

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

# A folder configured before with another compiler than the options name is
# configured afresh: CMake would drop its cache itself, and with it the
# options given (a sanitizer folder would come out plain).
forget_other_compiler() {
  local dir="$1"; shift
  local cache="$root/build/$dir/CMakeCache.txt" wanted="" had
  for option in "$@"; do
    case "$option" in -DCMAKE_CXX_COMPILER=*) wanted="$(command -v "${option#*=}" || true)" ;; esac
  done
  [[ -n "$wanted" && -f "$cache" ]] || return 0
  had="$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$cache")"
  if [[ "$had" != "$wanted" ]]; then
    echo "setup: build/$dir was made with ${had:-another compiler}; configuring it afresh for $wanted"
    rm -rf "$cache" "$root/build/$dir/CMakeFiles"
  fi
}

# Everything in a build folder, configured with the options given.
build() {
  local dir="$1"; shift
  build_targets "$dir" all -- "$@"
}

# Configures a build folder and builds the given targets only ("target..."
# then "--" then the configure options). Every build the script configures
# compiles the product libraries in batches (KX_UNITY, cmake/kx.cmake), which
# shortens a fresh build.
build_targets() {
  local dir="$1"; shift
  local targets=()
  while (($#)) && [[ "$1" != -- ]]; do targets+=("$1"); shift; done
  shift || true
  forget_other_compiler "$dir" "$@"
  cmake -S "$root" -B "$root/build/$dir" -G Ninja -DKX_UNITY=ON "$@"
  cmake --build "$root/build/$dir" -j "$jobs" --target "${targets[@]}"
}

# One test more than the jobs at a time: the window tests spend most of their
# run waiting on the program they started (paced to its frame rate), and
# with only as many tests as processors, a processor sat idle for as long as
# they ran.
run_tests() {
  local dir="$1"; shift
  (cd "$root/build/$dir" && ctest --output-on-failure -j "$((jobs + 1))" "$@")
}

# The sanitizer builds are compiled by clang: its instrumented code builds in
# about half the time GCC takes (the tests' sources at -O0: 17 s against 34 s a
# batch), and its UndefinedBehaviorSanitizer knows more checks. The plain
# build, the one a player runs, stays with GCC.
sanitizer_compiler=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)

install_packages
case "$mode" in
  build)
    build release -DKX_WERROR=ON -DKX_BENCHMARKS=ON -DKX_LIGHT_TESTS=ON
    ;;
  test)
    # ctest never runs the benchmark programs, so the test command does not
    # build them; "build" turns them on again in the same folder. Nor does the
    # plain build make the light test programs: the sanitizer build runs them
    # (cmake/kx.cmake, kx_test_program).
    build release -DKX_WERROR=ON -DKX_BENCHMARKS=OFF -DKX_LIGHT_TESTS=OFF
    # The plain tests leave processors idle while the window tests wait on
    # their programs' clocks: the sanitizer build compiles meanwhile, at the
    # lowest priority, so that the tests keep the processors they ask for.
    # Its output follows the tests'; it runs in a process group of its own
    # (set -m), so that a failed test stops all of it.
    asan_log="$root/build/asan-build.log"
    mkdir -p "$root/build"
    set -m
    (
      renice -n 19 -p "$BASHPID" > /dev/null
      build asan -DKX_WERROR=ON -DKX_SANITIZE=ON -DKX_BENCHMARKS=OFF "${sanitizer_compiler[@]}"
    ) > "$asan_log" 2>&1 &
    asan_build=$!
    set +m
    if ! run_tests release -LE light; then
      kill -- "-$asan_build" 2>/dev/null || true
      wait "$asan_build" 2>/dev/null || true
      exit 1
    fi
    asan_status=0
    wait "$asan_build" || asan_status=$?
    cat "$asan_log"
    ((asan_status == 0)) || exit "$asan_status"
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_tests asan
    # Only the tests labelled "threads" are built and run here.
    build_targets tsan thread_tests -- -DKX_WERROR=ON -DKX_TSAN=ON -DKX_BENCHMARKS=OFF \
      "${sanitizer_compiler[@]}"
    TSAN_OPTIONS=halt_on_error=1 run_tests tsan -L threads
    ;;
  run)
    # The program and the assets it reads beside itself; the tests are left
    # for "build" and "test".
    build_targets release brumvale kx_assets -- -DKX_WERROR=ON
    exec "$root/build/release/brumvale" "$@"
    ;;
esac
