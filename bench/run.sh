#!/usr/bin/env bash
# Times `ondrix IN` and `ondrix OUT` on a generated board of 20,000 .msg files
# (1 to 8 KB, one forum) against standard tools moving the same bytes:
#   import baseline: cat of the files appended to one file, then rm
#   export baseline: split of the host message file into as many files
#   erase floor: the same .msg files unlinked on as many threads as IN erases on
# Both with stdout on a pipe (plain) and under a pseudo-terminal (full
# screen), every network setting on, plus peak memory.
#
# Every figure is the median of BENCH_TRIALS trials, and what is compared is
# taken in the same trial, so the machine's drift between trials does not
# move a ratio: each plain trial runs at BENCH_SMALL (2,000), BENCH_COUNT and,
# with BENCH_LARGE=1, BENCH_LARGE_COUNT (200,000) messages in turn, and at
# each size IN and OUT with flushing (as always) and without it
# (ONDRIX_BENCH_NO_SYNC, for the benchmark only: not safe against a power
# cut), the two one after the other (which first alternates from trial to
# trial), beside both baselines and crashmail as a peer: TOSS of the same
# messages in packets of 500, and SCAN of the files ondrix OUT wrote.
#
# Then a board's real shape, on the disk the scratch directory is on (never
# in memory), flushing on: 1,000 forums of 5 messages against one forum of
# the same 5,000, and 200 forums of 50 against one of the same 10,000, each
# pair in the same trial; IN against cat+rm, OUT against split of the same
# bytes and crashmail SCAN of the same areas, and many forums against one.
#
# Then OUT's scan for flags on a base of BENCH_SCAN_COUNT (1,000,000)
# messages with 100 flagged, against cat of the host file, interleaved.
#
# Then the cost of the full screen on a board of many small forums (BENCH_FORUMS
# forums, each 100 imports and 20 exports, `ondrix BOTH`): plain against a
# pseudo-terminal nobody draws, and against a real terminal (tmux, 80x25).
#
# Then IN and OUT with every network setting on (ondrix.toml: MSGID, CHRS and
# TZUTC kludges, the dupe history, the log) against the same runs with an
# empty settings file: at most 5% slower.
#
# Environment: BENCH_COUNT (20000), BENCH_SMALL (2000), BENCH_LARGE (unset; 1
# adds BENCH_LARGE_COUNT, 200000), BENCH_TRIALS (3), BENCH_SHAPE_TRIALS (3; 0 leaves the shapes out),
# BENCH_SCAN_COUNT (1000000; 0 leaves the scan out), BENCH_FORUMS (50),
# BENCH_FORUM_TRIALS (7), BENCH_DIR (scratch, default a new /tmp dir),
# BENCH_BUILD (build dir), ONDRIX_BIN (program to time instead of the
# build's), BENCH_PART (all; settings, shape or scan runs that part alone).
# Last, with BENCH_PART=all, bench/check_bench.sh (ondrix CHECK on a big board).
# Exits 1 when a target is missed.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BENCH_BUILD:-$ROOT/build-bench}
COUNT=${BENCH_COUNT:-20000}
SMALL=${BENCH_SMALL:-2000}
TRIALS=${BENCH_TRIALS:-3}
SHAPE_TRIALS=${BENCH_SHAPE_TRIALS:-3}
SCAN_COUNT=${BENCH_SCAN_COUNT:-1000000}
SCAN_FLAGGED=100
FORUMS=${BENCH_FORUMS:-50}
FORUM_IMPORTS=100
FORUM_EXPORTS=20
IMPORT_TARGET=1.0
EXPORT_TARGET=1.0
SYNC_COST_TARGET=1.10
# Plain runs at COUNT: against the raw baselines and crashmail SCAN.
PLAIN_IMPORT_TARGET=0.9
ERASE_FLOOR_TARGET=1.1
PLAIN_EXPORT_TARGET=0.8
EXPORT_SCAN_TARGET=1.0
# At LARGE_COUNT: time per message over that at COUNT, over the same for the baseline.
LARGE_SLOWDOWN_TARGET=1.2
LARGE=${BENCH_LARGE:-}
LARGE_COUNT=${BENCH_LARGE_COUNT:-200000}
PACKET_SIZE=500
SCREEN_PTY_TARGET=1.10
SCREEN_TMUX_TARGET=1.25
MEMORY_TARGET_KB=$((8 * 1024))
SETTINGS_TARGET=1.05
LINEAR_TARGET=1.5
# The real shape, at 1,000 forums of 5 against one forum of 5,000.
SHAPE_IN_TARGET=2.0
SHAPE_OUT_TARGET=2.0
SHAPE_SPLIT_TARGET=1.0
SHAPE_SCAN_TARGET=3.0
# OUT on the large base with few flagged, over one sequential read of it.
SCAN_READ_TARGET=1.5
PART=${BENCH_PART:-all}

targets=(bench_board)
[ -n "${ONDRIX_BIN:-}" ] || targets+=(ondrix)
mkdir -p "$BUILD"
if ! { cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DONDRIX_BENCH=ON -DBUILD_TESTING=OFF &&
       cmake --build "$BUILD" -j "$(nproc 2>/dev/null || echo 2)" --target "${targets[@]}"; } >"$BUILD/bench-build.log" 2>&1; then
  cat "$BUILD/bench-build.log" >&2
  echo "bench: the Release build failed" >&2
  exit 2
fi
ONDRIX=${ONDRIX_BIN:-$BUILD/ondrix}
BOARD_TOOL=$BUILD/bench/bench_board
[ -x "$ONDRIX" ] || { echo "bench: no ondrix program at $ONDRIX" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "bench: /usr/bin/time is needed (package time)" >&2; exit 2; }
command -v script >/dev/null || { echo "bench: script is needed (package bsdutils)" >&2; exit 2; }
command -v tmux >/dev/null || { echo "bench: tmux is needed (package tmux)" >&2; exit 2; }
command -v crashmail >/dev/null || { echo "bench: crashmail is needed (package crashmail)" >&2; exit 2; }

WORK=${BENCH_DIR:-$(mktemp -d /tmp/ondrix-bench.XXXXXX)}
mkdir -p "$WORK"
TMUX_SOCKET=ondrix-bench-$$
CLEAN_DIRS=()
cleanup() {
  tmux -L "$TMUX_SOCKET" kill-server 2>/dev/null || true
  rm -rf "${CLEAN_DIRS[@]}"
  [ -n "${BENCH_DIR:-}" ] || rm -rf "$WORK"
}
trap cleanup EXIT
BOARD=$WORK/board

now_ns() { date +%s%N; }
seconds() { awk -v ns="$1" 'BEGIN { printf "%.3f", ns / 1e9 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
# The median: the middle value, or the mean of the two middle ones.
median_of() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) printf "%.6f\n", v[(NR + 1) / 2];
    else printf "%.6f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
median_ns() { median_of "$@" | awk '{ printf "%.0f\n", $1 }'; }
median_ratio() { median_of "$@" | awk '{ printf "%.2f\n", $1 }'; }
# The ratio unrounded, for the medians of per-trial ratios.
fraction() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f", (b > 0 ? a / b : 0) }'; }
le() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a <= b) }'; }

fresh_board() {  # count
  rm -rf "$BOARD"
  mkdir -p "$BOARD/host" "$BOARD/fido"
  "$BOARD_TOOL" make "$BOARD" "$1"
  sync
}

# Runs ondrix with a word in the board; mode plain (stdout a pipe) or screen
# (a pseudo-terminal of 80x25); nosync as the third word turns its flushing
# off. Prints elapsed ns; peak RSS (KB) goes to $WORK/rss.
run_ondrix() {  # word mode [nosync]
  local start end rc=0
  if [ "${3:-sync}" = nosync ]; then export ONDRIX_BENCH_NO_SYNC=1; else unset ONDRIX_BENCH_NO_SYNC; fi
  start=$(now_ns)
  if [ "$2" = plain ]; then
    (cd "$BOARD" && ONDRIX_SETTINGS=$WORK/ondrix.toml /usr/bin/time -f %M -o "$WORK/rss" "$ONDRIX" "$1" \
       </dev/null 2>"$WORK/err" | cat >"$WORK/out") || rc=$?
  elif [ "$2" = none ] || [ "$2" = settings ]; then
    # Also the processor time (user + system, ms) in $WORK/cpu: steadier than
    # the wall clock on a busy machine.
    local settings=/dev/null
    [ "$2" = settings ] && settings=$WORK/ondrix.toml
    (cd "$BOARD" && ONDRIX_SETTINGS=$settings /usr/bin/time -f '%U %S' -o "$WORK/cpu" "$ONDRIX" "$1" \
       </dev/null 2>"$WORK/err" | cat >"$WORK/out") || rc=$?
  else
    (cd "$BOARD" && ONDRIX_SETTINGS=$WORK/ondrix.toml TERM=xterm LINES=25 COLUMNS=80 timeout 600 script -qfec \
      "stty rows 25 cols 80 2>/dev/null; /usr/bin/time -f %M -o '$WORK/rss' '$ONDRIX' '$1' 2>'$WORK/err'" \
      /dev/null </dev/null >"$WORK/out") || rc=$?
  fi
  end=$(now_ns)
  unset ONDRIX_BENCH_NO_SYNC
  if [ "$rc" != 0 ]; then
    echo "bench: ondrix $1 ($2) ended with exit code $rc" >&2
    cat "$WORK/err" >&2
    exit 2
  fi
  echo $((end - start))
}

# The .msg files of the board's FidoNet directory, NUL-separated, at any count.
list_msgs() { find "$BOARD/fido" -maxdepth 1 -name '*.msg' -print0; }
remove_msgs() { find "$BOARD/fido" -maxdepth 1 -name '*.msg' -delete; }

baseline_import() {  # count -> ns
  local start end
  start=$(now_ns)
  list_msgs | xargs -0 -r cat -- >>"$WORK/all" || { echo "bench: the cat baseline failed" >&2; exit 2; }
  list_msgs | xargs -0 -r rm -f -- || { echo "bench: the rm baseline failed" >&2; exit 2; }
  end=$(now_ns)
  [ "$(imported_count)" = 0 ] || { echo "bench: the rm baseline left files behind" >&2; exit 2; }
  [ -s "$WORK/all" ] || { echo "bench: the cat baseline copied nothing" >&2; exit 2; }
  rm -f "$WORK/all"
  echo $((end - start))
}

# The floor under IN's erases: the same unlinks on as many threads as IN
# erases on.
ERASE_THREADS=16
baseline_erase() {  # -> ns
  local start end
  start=$(now_ns)
  "$BOARD_TOOL" erase "$ERASE_THREADS" "$BOARD/fido" || { echo "bench: the erase floor failed" >&2; exit 2; }
  end=$(now_ns)
  [ "$(imported_count)" = 0 ] || { echo "bench: the erase floor left files behind" >&2; exit 2; }
  echo $((end - start))
}

baseline_export() {  # count -> ns
  local start end
  rm -rf "$WORK/split" && mkdir "$WORK/split"
  start=$(now_ns)
  split -n "$1" -a 6 -d "$BOARD/host/GENERAL.MSG" "$WORK/split/x" || { echo "bench: the split baseline failed" >&2; exit 2; }
  end=$(now_ns)
  local made
  made=$(find "$WORK/split" -type f | wc -l)
  [ "$made" = "$1" ] || { echo "bench: the split baseline made $made files, expected $1" >&2; exit 2; }
  rm -rf "$WORK/split"
  echo $((end - start))
}

flag_for_export() {  # count
  local flagged
  flagged=$("$BOARD_TOOL" flag "$BOARD/host/GENERAL.MSG")
  [ "$flagged" = "$1" ] || { echo "bench: $flagged messages in the base, expected $1" >&2; exit 2; }
  remove_msgs
  sync
}

imported_count() { find "$BOARD/fido" -name '*.msg' | wc -l; }

PEAK_KB=0
note_rss() { local kb; kb=$(tail -1 "$WORK/rss"); [ "$kb" -gt "$PEAK_KB" ] && PEAK_KB=$kb; return 0; }

# One plain trial at one size: both baselines, IN and OUT with flushing and
# without (in turn, the order alternating with the trial), and crashmail.
# Each figure goes on the list of its size: R[in.N], R[in-nosync.N], ...
declare -A R
add() { R[$1]="${R[$1]:-} $2"; }
plain_trial() {  # count trial
  local n=$1 s ns order=(sync nosync)
  (($2 % 2 == 0)) || order=(nosync sync)
  fresh_board "$n"
  add "base-in.$n" "$(baseline_import "$n")"
  fresh_board "$n"
  add "erase-in.$n" "$(baseline_erase)"
  for s in "${order[@]}"; do
    fresh_board "$n"
    ns=$(run_ondrix IN plain "$s"); note_rss
    [ "$(imported_count)" = 0 ] || { echo "bench: ondrix IN left files behind" >&2; exit 2; }
    add "$([ "$s" = sync ] && echo in || echo in-nosync).$n" "$ns"
  done
  add "base-out.$n" "$(baseline_export "$n")"
  for s in "${order[@]}"; do
    flag_for_export "$n"
    ns=$(run_ondrix OUT plain "$s"); note_rss
    [ "$(imported_count)" = "$n" ] || { echo "bench: ondrix OUT wrote $(imported_count) files, expected $n" >&2; exit 2; }
    add "$([ "$s" = sync ] && echo out || echo out-nosync).$n" "$ns"
  done
  peer_trial "$n"
}

# Trials of the full screen at one size, each beside its own baselines.
screen_trial() {  # count
  local n=$1
  fresh_board "$n"
  add "screen-base-in.$n" "$(baseline_import "$n")"
  fresh_board "$n"
  add "screen-in.$n" "$(run_ondrix IN screen)"; note_rss
  [ "$(imported_count)" = 0 ] || { echo "bench: ondrix IN left files behind" >&2; exit 2; }
  add "screen-base-out.$n" "$(baseline_export "$n")"
  flag_for_export "$n"
  add "screen-out.$n" "$(run_ondrix OUT screen)"; note_rss
  [ "$(imported_count)" = "$n" ] || { echo "bench: ondrix OUT wrote $(imported_count) files, expected $n" >&2; exit 2; }
}

# The median of a list, and the median of the ratios of two lists taken
# trial by trial.
med() { median_ns ${R[$1]}; }
pair_ratio() {  # list-a list-b
  local a=(${R[$1]}) b=(${R[$2]}) i out=()
  for i in "${!a[@]}"; do out+=("$(fraction "${a[$i]}" "${b[$i]}")"); done
  median_ratio "${out[@]}"
}

# crashmail as a peer, on the same mail: it tosses the board's messages, in
# packets of PACKET_SIZE, into an echo area of .msg files, and scans the files
# that ondrix OUT just wrote, packing them for the uplink. Its own dupe
# checking is on (a fresh dupe file each time); its stdout goes to a pipe.
CM=$WORK/crashmail
write_crashmail_prefs() {  # file export-to-uplink(yes/no)
  {
    echo 'SYSOP "Bench Sysop"'
    echo "LOGFILE \"$CM/crashmail.log\""
    echo 'LOGLEVEL 1'
    echo "DUPEFILE \"$CM/dupes\" $((LARGE_COUNT + COUNT))"
    echo 'DUPEMODE KILL'
    echo 'DEFAULTZONE 2'
    echo 'IMPORTSEENBY'
    echo "INBOUND \"$CM/in\""
    echo "OUTBOUND \"$CM/out\""
    echo "TEMPDIR \"$CM/tmp\""
    echo "CREATEPKTDIR \"$CM/tmp\""
    echo "PACKETDIR \"$CM/pkt\""
    echo "STATSFILE \"$CM/stats\""
    echo 'AKA 2:250/10'
    echo 'DOMAIN "FidoNet"'
    echo 'NODE 2:250/1 "" ""'
    echo "NETMAIL \"NETMAIL\" 2:250/10 MSG \"$CM/netmail\""
    echo "AREA \"BAD\" 2:250/10 MSG \"$CM/bad\""
    echo "AREA \"ONDRIX.BENCH\" 2:250/10 MSG \"$CM/area\""
    [ "$2" = no ] || echo 'EXPORT 2:250/1'
  } >"$1"
}

fresh_crashmail() {
  rm -rf "$CM"
  mkdir -p "$CM"/{in,out,tmp,pkt,netmail,bad,area,toss}
  write_crashmail_prefs "$CM/toss.prefs" no
  write_crashmail_prefs "$CM/scan.prefs" yes
}

run_crashmail() {  # prefs args... -> ns
  local start end rc=0
  start=$(now_ns)
  crashmail SETTINGS "$@" </dev/null 2>"$CM/err" | cat >/dev/null || rc=$?
  end=$(now_ns)
  if [ "$rc" != 0 ]; then
    echo "bench: crashmail $* ended with exit code $rc" >&2
    cat "$CM/err" "$CM/crashmail.log" >&2 2>/dev/null
    exit 2
  fi
  echo $((end - start))
}

# One trial of each, with ondrix OUT's files in the board's FidoNet directory.
peer_trial() {  # count
  local n=$1 ns got
  fresh_crashmail
  (cd "$BOARD/fido" && find . -maxdepth 1 -name '*.msg' -print0 | xargs -0 -r cp -t "$CM/area" --) ||
    { echo "bench: copying the exported files failed" >&2; exit 2; }
  sync
  ns=$(run_crashmail "$CM/scan.prefs" SCAN); add "scan.$n" "$ns"
  got=$(find "$CM/pkt" -name '*.pkt' -print0 | xargs -0 -r "$BOARD_TOOL" pktcount)
  [ "$got" = "$n" ] || { echo "bench: crashmail SCAN packed ${got:-no} messages, expected $n" >&2; exit 2; }

  fresh_crashmail
  "$BOARD_TOOL" packets "$CM/toss" "$n" "$PACKET_SIZE" ONDRIX.BENCH
  sync
  ns=$(run_crashmail "$CM/toss.prefs" TOSSDIR "$CM/toss" NOSECURITY); add "toss.$n" "$ns"
  got=$(find "$CM/area" -name '*.msg' | wc -l)
  [ "$got" = "$n" ] || { echo "bench: crashmail TOSS wrote $got files, expected $n" >&2; exit 2; }
  rm -rf "$CM"
}

us_per() { awk -v ns="$1" -v n="$2" 'BEGIN { printf "%.1f", ns / n / 1000 }'; }

FAILED=0
check() {  # label value target
  if le "$2" "$3"; then printf '  %-34s %8s  (target <= %s) ok\n' "$1" "$2" "$3"
  else printf '  %-34s %8s  (target <= %s) MISSED\n' "$1" "$2" "$3"; FAILED=1; fi
}
report() { printf '  %-34s %8s\n' "$1" "$2"; }

# Every network setting on: the timed runs (plain and full screen) use it,
# and the settings comparison sets it against an empty file.
cat >"$WORK/ondrix.toml" <<TOML
[export]
msgid = true
chrs = true
tzutc = true
[import]
charsets = true
dupes = true
[log]
file = "$WORK/ondrix.log"
TOML
echo "Ondrix benchmark: $COUNT messages of 1 to 8 KB, medians of $TRIALS trials, program $ONDRIX"
echo "scratch directory $WORK: $(stat -f -c %T "$WORK") on $(df -P "$WORK" | awk 'NR == 2 { print $1 }')"
SIZES=("$SMALL" "$COUNT")
[ "${LARGE:-}" != 1 ] || SIZES+=("$LARGE_COUNT")
if [ "$PART" = all ]; then
for ((t = 0; t < TRIALS; t++)); do
  for n in "${SIZES[@]}"; do plain_trial "$n" "$t"; done
  screen_trial "$COUNT"
done

n=$COUNT
echo "plain (stdout a pipe), $n messages:"
printf '  IN  %ss, baseline cat+rm %ss, unlink floor %ss, crashmail TOSS %ss\n' "$(seconds "$(med "in.$n")")" \
  "$(seconds "$(med "base-in.$n")")" "$(seconds "$(med "erase-in.$n")")" "$(seconds "$(med "toss.$n")")"
printf '  OUT %ss, baseline split  %ss, crashmail SCAN %ss\n' "$(seconds "$(med "out.$n")")" \
  "$(seconds "$(med "base-out.$n")")" "$(seconds "$(med "scan.$n")")"
check "import / baseline" "$(pair_ratio "in.$n" "base-in.$n")" "$PLAIN_IMPORT_TARGET"
check "import / $ERASE_THREADS-thread unlink floor" "$(pair_ratio "in.$n" "erase-in.$n")" "$ERASE_FLOOR_TARGET"
check "export / baseline" "$(pair_ratio "out.$n" "base-out.$n")" "$PLAIN_EXPORT_TARGET"
check "export / crashmail SCAN" "$(pair_ratio "out.$n" "scan.$n")" "$EXPORT_SCAN_TARGET"
report "import / crashmail TOSS" "$(pair_ratio "in.$n" "toss.$n")"
echo "pseudo-terminal, full screen, $n messages:"
printf '  IN  %ss, baseline cat+rm %ss\n' "$(seconds "$(med "screen-in.$n")")" "$(seconds "$(med "screen-base-in.$n")")"
printf '  OUT %ss, baseline split  %ss\n' "$(seconds "$(med "screen-out.$n")")" "$(seconds "$(med "screen-base-out.$n")")"
check "import / baseline" "$(pair_ratio "screen-in.$n" "screen-base-in.$n")" "$IMPORT_TARGET"
check "export / baseline" "$(pair_ratio "screen-out.$n" "screen-base-out.$n")" "$EXPORT_TARGET"
echo "without flushing (plain, ONDRIX_BENCH_NO_SYNC=1; not safe against a power cut), $n messages:"
printf '  IN  %ss, OUT %ss\n' "$(seconds "$(med "in-nosync.$n")")" "$(seconds "$(med "out-nosync.$n")")"
check "IN  with flushing / without" "$(pair_ratio "in.$n" "in-nosync.$n")" "$SYNC_COST_TARGET"
check "OUT with flushing / without" "$(pair_ratio "out.$n" "out-nosync.$n")" "$SYNC_COST_TARGET"

# Time per message at one size over that at another, trial by trial; 1.00 is
# linear. Over the baseline's own, the same for the large size.
per_message_ratio() {  # list size-a size-b [baseline-list]
  local a=(${R[$1.$2]}) b=(${R[$1.$3]}) i out=() x
  local ba=(${R[${4:-none}.$2]:-}) bb=(${R[${4:-none}.$3]:-})
  for i in "${!a[@]}"; do
    x=$(awk -v a="${a[$i]}" -v na="$2" -v b="${b[$i]}" -v nb="$3" 'BEGIN { printf "%.6f", (a / na) / (b / nb) }')
    [ -z "${4:-}" ] || x=$(awk -v x="$x" -v a="${ba[$i]}" -v na="$2" -v b="${bb[$i]}" -v nb="$3" \
      'BEGIN { printf "%.6f", x / ((a / na) / (b / nb)) }')
    out+=("$x")
  done
  median_ratio "${out[@]}"
}
echo "linearity ($SMALL messages: IN $(seconds "$(med "in.$SMALL")")s, OUT $(seconds "$(med "out.$SMALL")")s):"
check "IN  time per message, $COUNT / $SMALL" "$(per_message_ratio in "$COUNT" "$SMALL")" "$LINEAR_TARGET"
check "OUT time per message, $COUNT / $SMALL" "$(per_message_ratio out "$COUNT" "$SMALL")" "$LINEAR_TARGET"
if [ "${LARGE:-}" = 1 ]; then
  n=$LARGE_COUNT
  echo "large ($n messages, plain: IN $(seconds "$(med "in.$n")")s, OUT $(seconds "$(med "out.$n")")s):"
  check "IN  slowdown, over cat+rm's" "$(per_message_ratio in "$n" "$COUNT" base-in)" "$LARGE_SLOWDOWN_TARGET"
  check "OUT slowdown, over split's" "$(per_message_ratio out "$n" "$COUNT" base-out)" "$LARGE_SLOWDOWN_TARGET"
fi

echo "microseconds per message (plain, medians of $TRIALS):"
printf '  %8s %9s %9s %9s %9s %9s %9s %9s %9s\n' messages IN cat+rm OUT split TOSS SCAN "IN-nosync" "OUT-nosync"
for n in "${SIZES[@]}"; do
  printf '  %8s' "$n"
  for k in in base-in out base-out toss scan in-nosync out-nosync; do printf ' %9s' "$(us_per "$(med "$k.$n")" "$n")"; done
  printf '\n'
done

echo "peak memory (every run of every size):"
check "maximum resident set (KiB)" "$PEAK_KB" "$MEMORY_TARGET_KB"
fi

# A board's real shape, on the disk of the scratch directory and flushing
# as always: many forums of a few messages each against one forum of the
# same messages (bench_board shape), each pair in the same trial.
SHAPE=$WORK/shape
make_shape() {  # forums per
  rm -rf "$SHAPE"
  mkdir -p "$SHAPE/host" "$SHAPE/fido"
  "$BOARD_TOOL" shape "$SHAPE" "$1" "$2"
  sync
}
shape_msgs() { find "$SHAPE/fido" -name '*.msg' -print0; }
shape_count() { find "$SHAPE/fido" -name '*.msg' | wc -l; }
shape_hosts() { find "$SHAPE/host" -type f ! -name '*.NDX' -print0; }

# IN against cat+rm of the same files, OUT against split of the same bytes
# (the forums' host files joined beforehand) into as many files, and against
# crashmail SCAN of the same areas, one area a forum.
shape_trial() {  # forums per
  local key=$1x$2 n=$(($1 * $2)) start end got i name
  BOARD=$SHAPE
  make_shape "$1" "$2"
  start=$(now_ns)
  shape_msgs | xargs -0 -r cat -- >>"$WORK/all" || { echo "bench: the cat baseline failed" >&2; exit 2; }
  shape_msgs | xargs -0 -r rm -f -- || { echo "bench: the rm baseline failed" >&2; exit 2; }
  end=$(now_ns)
  [ "$(shape_count)" = 0 ] && [ -s "$WORK/all" ] || { echo "bench: the cat+rm baseline failed on $key" >&2; exit 2; }
  rm -f "$WORK/all"
  add "shape-base-in.$key" $((end - start))

  make_shape "$1" "$2"
  add "shape-in.$key" "$(run_ondrix IN plain)"; note_rss
  [ "$(shape_count)" = 0 ] || { echo "bench: ondrix IN left files behind on $key" >&2; exit 2; }

  shape_hosts | xargs -0 cat -- >"$WORK/joined"
  rm -rf "$WORK/split" && mkdir "$WORK/split"
  sync
  start=$(now_ns)
  split -n "$n" -a 6 -d "$WORK/joined" "$WORK/split/x" || { echo "bench: the split baseline failed" >&2; exit 2; }
  end=$(now_ns)
  got=$(find "$WORK/split" -type f | wc -l)
  [ "$got" = "$n" ] || { echo "bench: the split baseline made $got files, expected $n" >&2; exit 2; }
  rm -rf "$WORK/split" "$WORK/joined"
  add "shape-base-out.$key" $((end - start))

  got=$(shape_hosts | xargs -0 "$BOARD_TOOL" flag)
  [ "$got" = "$n" ] || { echo "bench: $got messages in the bases of $key, expected $n" >&2; exit 2; }
  sync
  add "shape-out.$key" "$(run_ondrix OUT plain)"; note_rss
  [ "$(shape_count)" = "$n" ] || { echo "bench: ondrix OUT wrote $(shape_count) files on $key, expected $n" >&2; exit 2; }

  fresh_crashmail
  write_crashmail_prefs "$CM/shape.prefs" no
  for ((i = 1; i <= $1; i++)); do
    name=$(printf 'F%02d' "$i")
    mkdir -p "$CM/area/$name"
    printf 'AREA "%s" 2:250/10 MSG "%s"\nEXPORT 2:250/1\n' "$name" "$CM/area/$name" >>"$CM/shape.prefs"
    (cd "$SHAPE/fido/$name" && find . -maxdepth 1 -name '*.msg' -print0 | xargs -0 -r cp -t "$CM/area/$name" --) ||
      { echo "bench: copying the exported files failed" >&2; exit 2; }
  done
  sync
  add "shape-scan.$key" "$(run_crashmail "$CM/shape.prefs" SCAN)"
  got=$(find "$CM/pkt" -name '*.pkt' -print0 | xargs -0 -r "$BOARD_TOOL" pktcount)
  [ "$got" = "$n" ] || { echo "bench: crashmail SCAN packed ${got:-no} messages of $key, expected $n" >&2; exit 2; }
  rm -rf "$CM" "$SHAPE"
  BOARD=$WORK/board
}

if { [ "$PART" = all ] || [ "$PART" = shape ]; } && [ "$SHAPE_TRIALS" -gt 0 ]; then
  SHAPE_PAIRS=("1000 5 1 5000" "200 50 1 10000")
  PEAK_BEFORE=$PEAK_KB PEAK_KB=0
  for ((t = 0; t < SHAPE_TRIALS; t++)); do
    for pair in "${SHAPE_PAIRS[@]}"; do
      read -r mf mp of op <<<"$pair"
      if ((t % 2 == 0)); then shape_trial "$mf" "$mp"; shape_trial "$of" "$op"
      else shape_trial "$of" "$op"; shape_trial "$mf" "$mp"; fi
    done
  done
  echo "a board's real shape (flushing on, medians of $SHAPE_TRIALS, in $WORK: $(stat -f -c %T "$WORK") on $(df -P "$WORK" | awk 'NR == 2 { print $1 }')):"
  for pair in "${SHAPE_PAIRS[@]}"; do
    read -r mf mp of op <<<"$pair"
    many=${mf}x$mp one=${of}x$op
    for key in "$many" "$one"; do
      printf '  %-9s IN %ss, cat+rm %ss; OUT %ss, split %ss, crashmail SCAN %ss\n' "$key" \
        "$(seconds "$(med "shape-in.$key")")" "$(seconds "$(med "shape-base-in.$key")")" \
        "$(seconds "$(med "shape-out.$key")")" "$(seconds "$(med "shape-base-out.$key")")" \
        "$(seconds "$(med "shape-scan.$key")")"
    done
    # The targets are set at the smaller forums; the other pair is reported.
    verdict=check
    [ "$many" = 1000x5 ] || verdict=report
    for key in "$many" "$one"; do
      report "$key IN / cat+rm" "$(pair_ratio "shape-in.$key" "shape-base-in.$key")"
    done
    $verdict "$many OUT / split" "$(pair_ratio "shape-out.$many" "shape-base-out.$many")" "$SHAPE_SPLIT_TARGET"
    report "$one OUT / split" "$(pair_ratio "shape-out.$one" "shape-base-out.$one")"
    $verdict "$many OUT / crashmail SCAN" "$(pair_ratio "shape-out.$many" "shape-scan.$many")" "$SHAPE_SCAN_TARGET"
    report "$one OUT / crashmail SCAN" "$(pair_ratio "shape-out.$one" "shape-scan.$one")"
    $verdict "IN  $many / $one" "$(pair_ratio "shape-in.$many" "shape-in.$one")" "$SHAPE_IN_TARGET"
    $verdict "OUT $many / $one" "$(pair_ratio "shape-out.$many" "shape-out.$one")" "$SHAPE_OUT_TARGET"
  done
  echo "peak memory (every run of the real shape):"
  check "maximum resident set (KiB)" "$PEAK_KB" "$MEMORY_TARGET_KB"
  ((PEAK_KB >= PEAK_BEFORE)) || PEAK_KB=$PEAK_BEFORE
fi

# OUT's scan for flags: a base of SCAN_COUNT messages of 1 to 2 KB with
# SCAN_FLAGGED flagged, against one sequential read of its host file (cat),
# the page cache warm, the two in turn.
if { [ "$PART" = all ] || [ "$PART" = scan ]; } && [ "$SCAN_COUNT" -gt 0 ]; then
  BOARD=$WORK/scanbase
  rm -rf "$BOARD" && mkdir -p "$BOARD/host" "$BOARD/fido"
  "$BOARD_TOOL" base "$BOARD" "$SCAN_COUNT" "$SCAN_FLAGGED"
  sync
  cat "$BOARD/host/GENERAL.MSG" >/dev/null
  for ((t = 0; t < TRIALS; t++)); do
    start=$(now_ns)
    cat "$BOARD/host/GENERAL.MSG" >/dev/null
    end=$(now_ns)
    add scan-cat $((end - start))
    for how in "none nosync" "plain sync"; do
      got=$("$BOARD_TOOL" reflag "$BOARD/host/GENERAL.MSG" "$BOARD/flagged")
      [ "$got" = "$SCAN_FLAGGED" ] || { echo "bench: $got messages flagged in the large base" >&2; exit 2; }
      remove_msgs
      sync
      add "scan-out-${how% *}" "$(run_ondrix OUT $how)"
      [ "$(imported_count)" = "$SCAN_FLAGGED" ] ||
        { echo "bench: ondrix OUT wrote $(imported_count) files of the large base, expected $SCAN_FLAGGED" >&2; exit 2; }
    done
  done
  echo "OUT's scan for flags ($SCAN_COUNT messages, $SCAN_FLAGGED flagged, $(stat -c %s "$BOARD/host/GENERAL.MSG") bytes; medians of $TRIALS):"
  printf '  cat of the host file %ss; OUT %ss bare, %ss with every setting and flushing\n' \
    "$(seconds "$(median_ns ${R[scan-cat]})")" "$(seconds "$(median_ns ${R[scan-out-none]})")" \
    "$(seconds "$(median_ns ${R[scan-out-plain]})")"
  # Bare (no settings file, no flush), OUT is its scan and the few files it
  # writes; the MSGID serials and the flush wait for the disk, and for
  # whatever else the file system has to write.
  check "OUT bare / cat" "$(pair_ratio scan-out-none scan-cat)" "$SCAN_READ_TARGET"
  report "OUT, every setting, flushing / cat" "$(pair_ratio scan-out-plain scan-cat)"
  rm -rf "$BOARD"
  BOARD=$WORK/board
fi

if [ "$PART" = all ]; then
# The many-forum board, made once and unpacked afresh for every run: each
# forum's host base holds FORUM_EXPORTS messages flagged for export, and its
# FidoNet directory FORUM_IMPORTS .msg files waiting. It lives in memory
# (/dev/shm) where it can, so what is measured is the screen, not the disk
# (the runs sync every file, and a shared disk makes that vary tenfold).
FORUM_TRIALS=${BENCH_FORUM_TRIALS:-7}
FORUM_WORK=$WORK
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  FORUM_WORK=$(mktemp -d /dev/shm/ondrix-bench.XXXXXX)
  CLEAN_DIRS+=("$FORUM_WORK")
fi
FB=$FORUM_WORK/forums
make_forum_board() {
  rm -rf "$FB"
  mkdir -p "$FB/host" "$FB/fido"
  "$BOARD_TOOL" forums "$FB" "$FORUMS"
  local i name flagged
  for ((i = 1; i <= FORUMS; i++)); do
    name=$(printf 'F%02d' "$i")
    mkdir -p "$FB/fido/$name"
    "$BOARD_TOOL" msgs "$FB/fido/$name" "$FORUM_EXPORTS"
  done
  (cd "$FB" && "$ONDRIX" IN </dev/null >/dev/null 2>&1) || { echo "bench: setting up the forum board failed" >&2; exit 2; }
  for ((i = 1; i <= FORUMS; i++)); do
    name=$(printf 'F%02d' "$i")
    flagged=$("$BOARD_TOOL" flag "$FB/host/$name")
    [ "$flagged" = "$FORUM_EXPORTS" ] || { echo "bench: $name holds $flagged messages" >&2; exit 2; }
    "$BOARD_TOOL" msgs "$FB/fido/$name" "$FORUM_IMPORTS"
  done
  tar -C "$FORUM_WORK" -cf "$FORUM_WORK/forums.tar" forums
}

# Times the program alone, from inside whatever runs it: "exit-code ns" in $1.
cat >"$WORK/timed.sh" <<'TIMED'
#!/usr/bin/env bash
out=$1; shift
start=$(date +%s%N)
"$@" 2>"$out.err"
rc=$?
end=$(date +%s%N)
echo "$rc $((end - start))" >"$out"
TIMED
chmod +x "$WORK/timed.sh"

run_forums() {  # mode (plain, pty, tmux) -> ns; bytes sent to the terminal in $WORK/forum-bytes
  rm -rf "$FB" "$WORK/ft" "$WORK/ft.err"
  tar -C "$FORUM_WORK" -xf "$FORUM_WORK/forums.tar"
  local timed="$WORK/timed.sh $WORK/ft"
  case "$1" in
    plain)
      (cd "$FB" && $timed bash -o pipefail -c "'$ONDRIX' BOTH </dev/null | cat >'$WORK/forum-out'") ;;
    pty)
      (cd "$FB" && TERM=xterm timeout 600 script -qfec "stty rows 25 cols 80 2>/dev/null; $timed '$ONDRIX' BOTH" \
        /dev/null </dev/null >"$WORK/forum-out") ;;
    tmux)
      tmux -L "$TMUX_SOCKET" kill-server 2>/dev/null || true
      tmux -L "$TMUX_SOCKET" -f /dev/null new-session -d -x 80 -y 25 -c "$FB" \
        "$timed '$ONDRIX' BOTH; tmux -L '$TMUX_SOCKET' wait-for -S forums-done"
      timeout 600 tmux -L "$TMUX_SOCKET" wait-for forums-done
      tmux -L "$TMUX_SOCKET" kill-server 2>/dev/null || true ;;
  esac
  local rc ns
  read -r rc ns <"$WORK/ft" || { echo "bench: ondrix BOTH ($1) did not report" >&2; exit 2; }
  if [ "$rc" != 0 ]; then
    echo "bench: ondrix BOTH ($1) ended with exit code $rc" >&2
    cat "$WORK/ft.err" >&2
    exit 2
  fi
  local written
  written=$(find "$FB/fido" -name '*.msg' | wc -l)
  [ "$written" = $((FORUMS * FORUM_EXPORTS)) ] ||
    { echo "bench: ondrix BOTH ($1) left $written .msg files, expected $((FORUMS * FORUM_EXPORTS))" >&2; exit 2; }
  stat -c %s "$WORK/forum-out" >"$WORK/forum-bytes"
  echo "$ns"
}

make_forum_board
declare -A FORUM_NS FORUM_BYTES
for mode in plain pty tmux; do
  runs=()
  for ((t = 0; t < FORUM_TRIALS; t++)); do runs+=("$(run_forums "$mode")"); done
  FORUM_NS[$mode]=$(median_ns "${runs[@]}")
  FORUM_BYTES[$mode]=$([ "$mode" = tmux ] && echo - || cat "$WORK/forum-bytes")
done
echo "full screen on $FORUMS forums (each $FORUM_IMPORTS imports, $FORUM_EXPORTS exports; ondrix BOTH; medians of $FORUM_TRIALS, in $FORUM_WORK):"
printf '  plain %ss, pty not drawn %ss (%s bytes to the terminal), tmux 80x25 %ss\n' \
  "$(seconds "${FORUM_NS[plain]}")" "$(seconds "${FORUM_NS[pty]}")" "${FORUM_BYTES[pty]}" "$(seconds "${FORUM_NS[tmux]}")"
check "pty / plain" "$(ratio "${FORUM_NS[pty]}" "${FORUM_NS[plain]}")" "$SCREEN_PTY_TARGET"
check "tmux / plain" "$(ratio "${FORUM_NS[tmux]}" "${FORUM_NS[plain]}")" "$SCREEN_TMUX_TARGET"

fi

# The same runs with every network setting on, against none (an empty
# settings file), trials interleaved; wall clock and processor time. In
# memory where it can, for the same reason as the many-forum board.
if [ "$PART" = all ] || [ "$PART" = settings ]; then
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  SET_WORK=$(mktemp -d /dev/shm/ondrix-bench-settings.XXXXXX)
  CLEAN_DIRS+=("$SET_WORK")
  BOARD=$SET_WORK/board
fi
cpu_ms() { awk '{ printf "%d", ($1 + $2) * 1000 }' "$WORK/cpu"; }
plain_ins=() plain_outs=() set_ins=() set_outs=()
plain_in_cpu=() plain_out_cpu=() set_in_cpu=() set_out_cpu=()
for ((t = 0; t < TRIALS; t++)); do
  for mode in none settings; do
    fresh_board "$COUNT"
    rm -f "$WORK/ondrix.log"
    ns=$(run_ondrix IN "$mode")
    [ "$(imported_count)" = 0 ] || { echo "bench: ondrix IN ($mode) left files behind" >&2; exit 2; }
    if [ $mode = none ]; then plain_ins+=("$ns"); plain_in_cpu+=("$(cpu_ms)")
    else set_ins+=("$ns"); set_in_cpu+=("$(cpu_ms)"); fi
    flag_for_export "$COUNT"
    ns=$(run_ondrix OUT "$mode")
    [ "$(imported_count)" = "$COUNT" ] || { echo "bench: ondrix OUT ($mode) wrote $(imported_count) files" >&2; exit 2; }
    if [ $mode = none ]; then plain_outs+=("$ns"); plain_out_cpu+=("$(cpu_ms)")
    else set_outs+=("$ns"); set_out_cpu+=("$(cpu_ms)"); fi
  done
done
grep -q "MSGID: " "$BOARD/fido/$(ls "$BOARD/fido" | head -1)" || { echo "bench: the settings were not in force" >&2; exit 2; }
P_IN=$(median_ns "${plain_ins[@]}"); S_IN=$(median_ns "${set_ins[@]}")
P_OUT=$(median_ns "${plain_outs[@]}"); S_OUT=$(median_ns "${set_outs[@]}")
P_IN_CPU=$(median_ns "${plain_in_cpu[@]}"); S_IN_CPU=$(median_ns "${set_in_cpu[@]}")
P_OUT_CPU=$(median_ns "${plain_out_cpu[@]}"); S_OUT_CPU=$(median_ns "${set_out_cpu[@]}")
echo "every setting on ($COUNT messages, plain, in $(dirname "$BOARD")):"
printf '  IN  %ss with, %ss without (processor %sms, %sms)\n' "$(seconds "$S_IN")" "$(seconds "$P_IN")" "$S_IN_CPU" "$P_IN_CPU"
printf '  OUT %ss with, %ss without (processor %sms, %sms)\n' "$(seconds "$S_OUT")" "$(seconds "$P_OUT")" "$S_OUT_CPU" "$P_OUT_CPU"
check "IN  with settings / without" "$(ratio "$S_IN" "$P_IN")" "$SETTINGS_TARGET"
check "OUT with settings / without" "$(ratio "$S_OUT" "$P_OUT")" "$SETTINGS_TARGET"
check "IN  processor, with / without" "$(ratio "$S_IN_CPU" "$P_IN_CPU")" "$SETTINGS_TARGET"
check "OUT processor, with / without" "$(ratio "$S_OUT_CPU" "$P_OUT_CPU")" "$SETTINGS_TARGET"
fi

# ondrix CHECK on a board of 1,000,000 messages against a cat of its bases.
if [ "${BENCH_PART:-all}" = all ]; then
  BENCH_BUILD=$BUILD bash "$ROOT/bench/check_bench.sh" || FAILED=1
fi

exit "$FAILED"
