#!/bin/bash
# Runs every fuzz target of the build-fuzz tree for FUZZ_SECONDS each (60 by
# default). New inputs go to build-fuzz/corpus/<target>/ (the tree's seed
# corpus and kept regressions are read, never written); a crash is saved to
# build-fuzz/artifacts/<target>/. Exits non-zero when any target failed.
set -u
build=${1:-build-fuzz}
seconds=${FUZZ_SECONDS:-60}
source_dir=$(cd "$(dirname "$0")" && pwd)
targets=${FUZZ_TARGETS:-"msg_text import_run export_run config_load title_decoder terminal_keys settings intent_record dupe_history msgid_serials"}
failed=""
# The run harnesses work on files; on tmpfs their syncs cost nothing.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
for t in $targets; do
  work="$build/corpus/$t"
  artifacts="$build/artifacts/$t"
  mkdir -p "$work" "$artifacts"
  dirs=("$work" "$source_dir/corpus/$t")
  [ -d "$source_dir/regressions/$t" ] && dirs+=("$source_dir/regressions/$t")
  dict=()
  [ -f "$source_dir/dict/$t.dict" ] && dict=(-dict="$source_dir/dict/$t.dict")
  echo "== $t: ${seconds}s"
  if ! "$build/fuzz/${t}_fuzz" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 \
       -rss_limit_mb=2048 -artifact_prefix="$artifacts/" "${dict[@]}" "${dirs[@]}" 2>"$build/$t.log"; then
    failed="$failed $t"
  fi
  # The last status line and the final statistics.
  grep -a -E '^#[0-9]+.*(DONE|cov:)' "$build/$t.log" | tail -1
  grep -a -E '^stat::' "$build/$t.log"
done
if [ -n "$failed" ]; then
  echo "fuzz targets that failed:$failed (crash files in $build/artifacts/, logs in $build/*.log)"
  exit 1
fi
