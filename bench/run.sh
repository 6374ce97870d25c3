#!/usr/bin/env bash
# Times `ondrix IN` and `ondrix OUT` on a generated board of 20,000 .msg files
# (1 to 8 KB, one forum) against standard tools moving the same bytes:
#   import baseline: cat of the files appended to one file, then rm
#   export baseline: split of the host message file into as many files
# Both with stdout on a pipe (plain) and under a pseudo-terminal (full
# screen), every network setting on, plus peak memory and a 2,000-message run
# for linearity.
#
# The runs flush to the disk before erasing a .msg or clearing a flag; the
# plain runs are timed once more without it (ONDRIX_BENCH_NO_SYNC) to show
# what that costs.
#
# The same plain runs at BENCH_SMALL (2,000) and, with BENCH_LARGE=1, at
# BENCH_LARGE_COUNT (200,000) messages, each size beside crashmail as a peer:
# TOSS of the same messages in packets of 500, and SCAN of the files that
# ondrix OUT wrote; all four in microseconds per message.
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
# adds BENCH_LARGE_COUNT, 200000), BENCH_TRIALS (3, the
# best trial counts), BENCH_FORUMS (50), BENCH_FORUM_TRIALS (7), BENCH_DIR (scratch, default a new /tmp
# dir), BENCH_BUILD (build dir), ONDRIX_BIN (program to time instead of the build's),
# BENCH_PART=settings (only the settings comparison). Last, without
# BENCH_PART, bench/check_bench.sh (ondrix CHECK on a big board).
# Exits 1 when a target is missed.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BENCH_BUILD:-$ROOT/build-bench}
COUNT=${BENCH_COUNT:-20000}
SMALL=${BENCH_SMALL:-2000}
TRIALS=${BENCH_TRIALS:-3}
FORUMS=${BENCH_FORUMS:-50}
FORUM_IMPORTS=100
FORUM_EXPORTS=20
IMPORT_TARGET=1.0
EXPORT_TARGET=1.0
SYNC_COST_TARGET=1.10
# Plain runs at COUNT: against the raw baselines and crashmail SCAN.
PLAIN_IMPORT_TARGET=0.9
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
trap 'tmux -L "$TMUX_SOCKET" kill-server 2>/dev/null || true; [ -n "${BENCH_DIR:-}" ] || rm -rf "$WORK"' EXIT
BOARD=$WORK/board

now_ns() { date +%s%N; }
seconds() { awk -v ns="$1" 'BEGIN { printf "%.3f", ns / 1e9 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
min_of() { printf '%s\n' "$@" | sort -n | head -1; }
le() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a <= b) }'; }

fresh_board() {  # count
  rm -rf "$BOARD"
  mkdir -p "$BOARD/host" "$BOARD/fido"
  "$BOARD_TOOL" make "$BOARD" "$1"
  sync
}

# Runs ondrix with a word in the board; mode plain (stdout a pipe) or screen
# (a pseudo-terminal of 80x25). Prints elapsed ns; peak RSS (KB) goes to $WORK/rss.
run_ondrix() {  # word mode
  local start end rc=0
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

# Best of TRIALS for each of: baseline import, ondrix IN, baseline export,
# ondrix OUT; results in IN_NS, BASE_IN_NS, OUT_NS, BASE_OUT_NS.
measure() {  # count mode
  local n=$1 mode=$2 t ns ins=() base_ins=() outs=() base_outs=()
  for ((t = 0; t < TRIALS; t++)); do
    fresh_board "$n"
    ns=$(baseline_import "$n"); base_ins+=("$ns")
    fresh_board "$n"
    ns=$(run_ondrix IN "$mode"); ins+=("$ns")
    note_rss
    [ "$(imported_count)" = 0 ] || { echo "bench: ondrix IN left files behind" >&2; exit 2; }
    ns=$(baseline_export "$n"); base_outs+=("$ns")
    flag_for_export "$n"
    ns=$(run_ondrix OUT "$mode"); outs+=("$ns")
    note_rss
    [ "$(imported_count)" = "$n" ] || { echo "bench: ondrix OUT wrote $(imported_count) files, expected $n" >&2; exit 2; }
    [ "$mode" != plain ] || [ -n "${ONDRIX_BENCH_NO_SYNC:-}" ] || peer_trial "$n"
  done
  IN_NS=$(min_of "${ins[@]}")
  BASE_IN_NS=$(min_of "${base_ins[@]}")
  OUT_NS=$(min_of "${outs[@]}")
  BASE_OUT_NS=$(min_of "${base_outs[@]}")
  if [ "$mode" = plain ] && [ -z "${ONDRIX_BENCH_NO_SYNC:-}" ]; then
    TOSS_NS=$(min_of "${PEER_TOSS[@]}")
    SCAN_NS=$(min_of "${PEER_SCAN[@]}")
    PEER_TOSS=() PEER_SCAN=()
  fi
}

# crashmail as a peer, on the same mail: it tosses the board's messages, in
# packets of PACKET_SIZE, into an echo area of .msg files, and scans the files
# that ondrix OUT just wrote, packing them for the uplink. Its own dupe
# checking is on (a fresh dupe file each time); its stdout goes to a pipe.
CM=$WORK/crashmail
PEER_TOSS=() PEER_SCAN=()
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
  ns=$(run_crashmail "$CM/scan.prefs" SCAN); PEER_SCAN+=("$ns")
  got=$(find "$CM/pkt" -name '*.pkt' -print0 | xargs -0 -r "$BOARD_TOOL" pktcount)
  [ "$got" = "$n" ] || { echo "bench: crashmail SCAN packed ${got:-no} messages, expected $n" >&2; exit 2; }

  fresh_crashmail
  "$BOARD_TOOL" packets "$CM/toss" "$n" "$PACKET_SIZE" ONDRIX.BENCH
  sync
  ns=$(run_crashmail "$CM/toss.prefs" TOSSDIR "$CM/toss" NOSECURITY); PEER_TOSS+=("$ns")
  got=$(find "$CM/area" -name '*.msg' | wc -l)
  [ "$got" = "$n" ] || { echo "bench: crashmail TOSS wrote $got files, expected $n" >&2; exit 2; }
  rm -rf "$CM"
}

us_per() { awk -v ns="$1" -v n="$2" 'BEGIN { printf "%.1f", ns / n / 1000 }'; }

# The plain figures of one size, kept for the table and the checks.
declare -A PER_IN PER_BASE_IN PER_OUT PER_BASE_OUT PER_TOSS PER_SCAN
record_size() {  # count
  PER_IN[$1]=$(us_per "$IN_NS" "$1")
  PER_BASE_IN[$1]=$(us_per "$BASE_IN_NS" "$1")
  PER_OUT[$1]=$(us_per "$OUT_NS" "$1")
  PER_BASE_OUT[$1]=$(us_per "$BASE_OUT_NS" "$1")
  PER_TOSS[$1]=$(us_per "$TOSS_NS" "$1")
  PER_SCAN[$1]=$(us_per "$SCAN_NS" "$1")
}

FAILED=0
check() {  # label value target
  if le "$2" "$3"; then printf '  %-34s %8s  (target <= %s) ok\n' "$1" "$2" "$3"
  else printf '  %-34s %8s  (target <= %s) MISSED\n' "$1" "$2" "$3"; FAILED=1; fi
}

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
echo "Ondrix benchmark: $COUNT messages of 1 to 8 KB, best of $TRIALS, program $ONDRIX"
if [ "${BENCH_PART:-all}" != settings ]; then
for mode in plain screen; do
  measure "$COUNT" "$mode"
  echo "$mode ($([ $mode = plain ] && echo 'stdout a pipe' || echo 'pseudo-terminal, full screen')):"
  printf '  IN  %ss, baseline cat+rm %ss\n' "$(seconds "$IN_NS")" "$(seconds "$BASE_IN_NS")"
  printf '  OUT %ss, baseline split  %ss\n' "$(seconds "$OUT_NS")" "$(seconds "$BASE_OUT_NS")"
  if [ "$mode" = plain ]; then
    record_size "$COUNT"
    printf '  crashmail TOSS %ss, SCAN %ss\n' "$(seconds "$TOSS_NS")" "$(seconds "$SCAN_NS")"
    check "import / baseline" "$(ratio "$IN_NS" "$BASE_IN_NS")" "$PLAIN_IMPORT_TARGET"
    check "export / baseline" "$(ratio "$OUT_NS" "$BASE_OUT_NS")" "$PLAIN_EXPORT_TARGET"
    check "export / crashmail SCAN" "$(ratio "$OUT_NS" "$SCAN_NS")" "$EXPORT_SCAN_TARGET"
    printf '  %-34s %8s\n' "import / crashmail TOSS" "$(ratio "$IN_NS" "$TOSS_NS")"
    BIG_IN=$IN_NS; BIG_OUT=$OUT_NS; BIG_BASE_IN=$BASE_IN_NS; BIG_BASE_OUT=$BASE_OUT_NS
  else
    check "import / baseline" "$(ratio "$IN_NS" "$BASE_IN_NS")" "$IMPORT_TARGET"
    check "export / baseline" "$(ratio "$OUT_NS" "$BASE_OUT_NS")" "$EXPORT_TARGET"
  fi
done
SYNCED_IN=$BIG_IN SYNCED_OUT=$BIG_OUT
ONDRIX_BENCH_NO_SYNC=1 measure "$COUNT" plain
echo "without flushing (plain, ONDRIX_BENCH_NO_SYNC=1; not safe against a power cut):"
printf '  IN  %ss, OUT %ss\n' "$(seconds "$IN_NS")" "$(seconds "$OUT_NS")"
check "IN  with flushing / without" "$(ratio "$SYNCED_IN" "$IN_NS")" "$SYNC_COST_TARGET"
check "OUT with flushing / without" "$(ratio "$SYNCED_OUT" "$OUT_NS")" "$SYNC_COST_TARGET"

# The many-forum board, made once and unpacked afresh for every run: each
# forum's host base holds FORUM_EXPORTS messages flagged for export, and its
# FidoNet directory FORUM_IMPORTS .msg files waiting. It lives in memory
# (/dev/shm) where it can, so what is measured is the screen, not the disk
# (the runs sync every file, and a shared disk makes that vary tenfold).
FORUM_TRIALS=${BENCH_FORUM_TRIALS:-7}
FORUM_WORK=$WORK
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  FORUM_WORK=$(mktemp -d /dev/shm/ondrix-bench.XXXXXX)
  trap 'tmux -L "$TMUX_SOCKET" kill-server 2>/dev/null || true; rm -rf "$FORUM_WORK"; [ -n "${BENCH_DIR:-}" ] || rm -rf "$WORK"' EXIT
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
  FORUM_NS[$mode]=$(min_of "${runs[@]}")
  FORUM_BYTES[$mode]=$([ "$mode" = tmux ] && echo - || cat "$WORK/forum-bytes")
done
echo "full screen on $FORUMS forums (each $FORUM_IMPORTS imports, $FORUM_EXPORTS exports; ondrix BOTH; best of $FORUM_TRIALS, in $FORUM_WORK):"
printf '  plain %ss, pty not drawn %ss (%s bytes to the terminal), tmux 80x25 %ss\n' \
  "$(seconds "${FORUM_NS[plain]}")" "$(seconds "${FORUM_NS[pty]}")" "${FORUM_BYTES[pty]}" "$(seconds "${FORUM_NS[tmux]}")"
check "pty / plain" "$(ratio "${FORUM_NS[pty]}" "${FORUM_NS[plain]}")" "$SCREEN_PTY_TARGET"
check "tmux / plain" "$(ratio "${FORUM_NS[tmux]}" "${FORUM_NS[plain]}")" "$SCREEN_TMUX_TARGET"

measure "$SMALL" plain
record_size "$SMALL"
echo "linearity ($SMALL messages, plain: IN $(seconds "$IN_NS")s, OUT $(seconds "$OUT_NS")s):"
# Time per message at COUNT over time per message at SMALL; 1.00 is linear.
per_in=$(awk -v b="$BIG_IN" -v nb="$COUNT" -v s="$IN_NS" -v ns="$SMALL" 'BEGIN { printf "%.2f", (b / nb) / (s / ns) }')
per_out=$(awk -v b="$BIG_OUT" -v nb="$COUNT" -v s="$OUT_NS" -v ns="$SMALL" 'BEGIN { printf "%.2f", (b / nb) / (s / ns) }')
check "IN  time per message, $COUNT / $SMALL" "$per_in" 1.5
check "OUT time per message, $COUNT / $SMALL" "$per_out" 1.5

SIZES=("$SMALL" "$COUNT")
if [ "$LARGE" = 1 ]; then
  measure "$LARGE_COUNT" plain
  record_size "$LARGE_COUNT"
  SIZES+=("$LARGE_COUNT")
  # Slowdown per message from COUNT to LARGE_COUNT, over the baseline's own.
  slowdown() {  # ns-large base-ns-large ns-count base-ns-count
    awk -v a="$1" -v b="$2" -v c="$3" -v d="$4" -v nl="$LARGE_COUNT" -v nc="$COUNT" \
      'BEGIN { printf "%.2f", ((a / nl) / (c / nc)) / ((b / nl) / (d / nc)) }'
  }
  echo "large ($LARGE_COUNT messages, plain: IN $(seconds "$IN_NS")s, OUT $(seconds "$OUT_NS")s):"
  check "IN  slowdown, over cat+rm's" \
    "$(slowdown "$IN_NS" "$BASE_IN_NS" "$BIG_IN" "$BIG_BASE_IN")" "$LARGE_SLOWDOWN_TARGET"
  check "OUT slowdown, over split's" \
    "$(slowdown "$OUT_NS" "$BASE_OUT_NS" "$BIG_OUT" "$BIG_BASE_OUT")" "$LARGE_SLOWDOWN_TARGET"
fi

echo "microseconds per message (plain, best of $TRIALS):"
printf '  %8s %9s %9s %9s %9s %9s %9s\n' messages IN cat+rm OUT split TOSS SCAN
for n in "${SIZES[@]}"; do
  printf '  %8s %9s %9s %9s %9s %9s %9s\n' "$n" "${PER_IN[$n]}" "${PER_BASE_IN[$n]}" "${PER_OUT[$n]}" \
    "${PER_BASE_OUT[$n]}" "${PER_TOSS[$n]}" "${PER_SCAN[$n]}"
done

echo "peak memory (every run of every size):"
check "maximum resident set (KiB)" "$PEAK_KB" "$MEMORY_TARGET_KB"
fi

# The same runs with every network setting on, against none (an empty
# settings file), trials interleaved; wall clock and processor time. In
# memory where it can, for the same reason as the many-forum board.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  SET_WORK=$(mktemp -d /dev/shm/ondrix-bench-settings.XXXXXX)
  trap 'tmux -L "${TMUX_SOCKET:-none}" kill-server 2>/dev/null || true; rm -rf "${FORUM_WORK:-}" "$SET_WORK"; [ -n "${BENCH_DIR:-}" ] || rm -rf "$WORK"' EXIT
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
P_IN=$(min_of "${plain_ins[@]}"); S_IN=$(min_of "${set_ins[@]}")
P_OUT=$(min_of "${plain_outs[@]}"); S_OUT=$(min_of "${set_outs[@]}")
P_IN_CPU=$(min_of "${plain_in_cpu[@]}"); S_IN_CPU=$(min_of "${set_in_cpu[@]}")
P_OUT_CPU=$(min_of "${plain_out_cpu[@]}"); S_OUT_CPU=$(min_of "${set_out_cpu[@]}")
echo "every setting on ($COUNT messages, plain, in $(dirname "$BOARD")):"
printf '  IN  %ss with, %ss without (processor %sms, %sms)\n' "$(seconds "$S_IN")" "$(seconds "$P_IN")" "$S_IN_CPU" "$P_IN_CPU"
printf '  OUT %ss with, %ss without (processor %sms, %sms)\n' "$(seconds "$S_OUT")" "$(seconds "$P_OUT")" "$S_OUT_CPU" "$P_OUT_CPU"
check "IN  with settings / without" "$(ratio "$S_IN" "$P_IN")" "$SETTINGS_TARGET"
check "OUT with settings / without" "$(ratio "$S_OUT" "$P_OUT")" "$SETTINGS_TARGET"
check "IN  processor, with / without" "$(ratio "$S_IN_CPU" "$P_IN_CPU")" "$SETTINGS_TARGET"
check "OUT processor, with / without" "$(ratio "$S_OUT_CPU" "$P_OUT_CPU")" "$SETTINGS_TARGET"

# ondrix CHECK on a board of 1,000,000 messages against a cat of its bases.
if [ "${BENCH_PART:-all}" = all ]; then
  BENCH_BUILD=$BUILD bash "$ROOT/bench/check_bench.sh" || FAILED=1
fi

exit "$FAILED"
