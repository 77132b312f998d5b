#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UBSan) in a build folder of
# their own and runs each for a bounded time, starting from a scratch copy of its seeds.
# Exits non-zero when a target found a fault; its input is kept under <build>/fuzz-findings/.
#
#   scripts/fuzz.sh [-t SECONDS] [TARGET...]     (default: 60 s each, every fuzz/fuzz_*.cpp)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VRILA_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds=60

usage() {
  echo "usage: $0 [-t SECONDS] [TARGET...]" >&2
  exit 2
}
while getopts "t:h" option; do
  case "$option" in
    t) seconds="$OPTARG" ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[[ "$seconds" =~ ^[0-9]+$ && "$seconds" -gt 0 ]] || usage

targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  for source in "$root"/fuzz/fuzz_*.cpp; do
    targets+=("$(basename "$source" .cpp)")
  done
fi
for target in "${targets[@]}"; do
  [ -f "$root/fuzz/$target.cpp" ] || { echo "no fuzz target $target (fuzz/$target.cpp)" >&2; exit 2; }
done

# What the build needs, clang and its libFuzzer among it; installed only when absent.
packages=(cmake make pkg-config clang libclang-rt-dev qt6-base-dev libqt6sql6-sqlite qt6-svg-dev
          libsodium-dev libsqlite3-dev libical-dev)
bash "$root/scripts/install_missing.sh" "${packages[@]}"

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
      -DVRILA_FUZZ=ON -DVRILA_BUILD_TESTS=OFF -DVRILA_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]}"

findings="$build/fuzz-findings"
mkdir -p "$findings"
# The targets write files (settings, database, export) on every run: in memory where there is a
# tmpfs, so the disk's flushes do not set the pace. Their temporary folders go with the scratch
# folder, also after a crash.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/tmp"
failed=()
for target in "${targets[@]}"; do
  # The seeds are copied: libFuzzer adds what it finds to its corpus folder.
  corpus="$scratch/$target"
  mkdir -p "$corpus"
  if [ -d "$root/fuzz/seeds/$target" ]; then
    cp "$root/fuzz/seeds/$target"/* "$corpus"/ 2>/dev/null || true
  fi
  echo "== $target: $seconds s"
  if ! (cd "$scratch" && TMPDIR="$scratch/tmp" "$build/fuzz/$target" "$corpus" -max_total_time="$seconds" \
          -artifact_prefix="$findings/$target-" -print_final_stats=1); then
    failed+=("$target")
  fi
done

if [ "${#failed[@]}" -gt 0 ]; then
  echo "Faults found by: ${failed[*]}; inputs in $findings" >&2
  echo "Replay one: $build/fuzz/<target> <input>; add it to fuzz/seeds/<target>/ with the fix." >&2
  exit 1
fi
echo "No faults found (${targets[*]}, $seconds s each)."
