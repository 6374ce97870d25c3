#!/usr/bin/env bash
# ondrix CHECK on a big board against one sequential read of all its bases.
#
# A board of BENCH_CHECK_FORUMS forums (200) of BENCH_CHECK_PER messages each
# (5,000: 1,000,000 in all, 3 to 11 blocks a message, 860 MB of bases and
# indexes, in /dev/shm where it can), then BENCH_CHECK_TRIALS (11) trials,
# interleaved: `ondrix CHECK` to /dev/null, then `cat` of every host file
# (bases and indexes) to /dev/null. Both run warm: dropping the caches needs
# root and a quiet machine. The medians count; CHECK may take at most twice
# the cat. Exits 1 when it takes longer.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BENCH_BUILD:-$ROOT/build-bench}
FORUMS=${BENCH_CHECK_FORUMS:-200}
PER=${BENCH_CHECK_PER:-5000}
TRIALS=${BENCH_CHECK_TRIALS:-11}
TARGET=2.0

mkdir -p "$BUILD"
if ! { cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DONDRIX_BENCH=ON -DBUILD_TESTING=OFF &&
       cmake --build "$BUILD" -j "$(nproc 2>/dev/null || echo 2)" --target ondrix bench_board; } \
     >"$BUILD/bench-check-build.log" 2>&1; then
  cat "$BUILD/bench-check-build.log" >&2
  echo "bench: the Release build failed" >&2
  exit 2
fi
SCRATCH=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && SCRATCH=/dev/shm
WORK=$(mktemp -d "$SCRATCH/ondrix-bench-check.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/host" "$WORK/fido"
for ((i = 1; i <= FORUMS; i++)); do mkdir -p "$WORK/fido/$(printf 'F%02d' "$i")"; done
"$BUILD/bench/bench_board" bases "$WORK" "$FORUMS" "$PER"

cd "$WORK"
export ONDRIX_DRIVE_C=/ PATH=/usr/bin:/bin
"$BUILD/ondrix" CHECK >/dev/null || { echo "bench: the board is not sound" >&2; exit 2; }
checks=() cats=()
for ((t = 0; t < TRIALS; t++)); do
  s=$(date +%s%N)
  "$BUILD/ondrix" CHECK >/dev/null
  m=$(date +%s%N)
  cat host/* >/dev/null
  e=$(date +%s%N)
  checks+=($((m - s))) cats+=($((e - m)))
done
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
C=$(median "${checks[@]}") K=$(median "${cats[@]}")
R=$(awk -v a="$C" -v b="$K" 'BEGIN { printf "%.2f", a / b }')
printf 'ondrix CHECK, %d forums, %d messages, %s of host files (median of %d, warm):\n' \
  "$FORUMS" "$((FORUMS * PER))" "$(du -sh host | cut -f1)" "$TRIALS"
printf '  CHECK %d ms, cat %d ms: %s times  (target <= %s) ' $((C / 1000000)) $((K / 1000000)) "$R" "$TARGET"
if awk -v r="$R" -v t="$TARGET" 'BEGIN { exit !(r <= t) }'; then echo ok; else echo MISSED; exit 1; fi
