#!/usr/bin/env bash
# ./build.sh run   installs what is missing, builds, and opens the window
# ./build.sh test  installs what is missing, builds, and runs every test
#                  (the normal build, then the tests again, the window's
#                  too, under AddressSanitizer and UndefinedBehaviorSanitizer,
#                  and the threaded ones under ThreadSanitizer), then the
#                  portable kernel on x86-64 and on ARM64 under qemu
#                  (scripts/portable-check, scripts/arm64-check)
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc)

scripts/install-deps

configure_and_build() {  # dir, cmake options...
  local dir=$1; shift
  cmake -S . -B "$dir" "$@" >/dev/null
  # shellcheck disable=SC2086  # $target: one or more target names
  cmake --build "$dir" -j "$jobs" ${target:+--target $target}
}

case "${1:-}" in
  run)
    target=thermoreg configure_and_build build
    exec build/app/thermoreg
    ;;
  test)
    configure_and_build build
    QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure -j "$jobs"
    configure_and_build build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTHERMOREG_SANITIZE=ON \
      -DTHERMOREG_BENCH=OFF
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0 QT_QPA_PLATFORM=offscreen \
      ctest --test-dir build-sanitize --output-on-failure -j "$jobs" -LE long
    # The runs' threads beside the GUI thread under ThreadSanitizer (GCC):
    # the windows' tests and the unit tests that run or read a run from more
    # than one thread; the rest has one thread and is covered above. The
    # chart menu's tests add no thread of their own and take minutes here.
    configure_and_build build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTHERMOREG_TSAN=ON -DTHERMOREG_BENCH=OFF
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp QT_QPA_PLATFORM=offscreen \
      ctest --test-dir build-tsan --output-on-failure -j "$jobs" --no-tests=error -LE long \
      -R '^(Stop|RunRecord|FieldSnapshots|RunSnapshots)\.|^thermoreg_[a-z_]+_tests$' -E '^thermoreg_chart_menu_tests$'
    # The portable kernel: on x86-64 (its tests, its runner under valgrind),
    # and on ARM64 under qemu (its tests, whole runs against build/)
    scripts/portable-check build build-portable
    scripts/arm64-check build build-arm64
    ;;
  *)
    echo "usage: $0 run | test" >&2
    exit 2
    ;;
esac
