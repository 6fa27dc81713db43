#!/usr/bin/env bash
# Lists the tests that the last ctest run of a build tree skipped, each with the
# reason it gave: ctest marks them "Skipped" but shows no reason, which is in
# its log of the run. Usage: scripts/skipped-tests.sh [BUILD] (default build/release).
set -euo pipefail
log="${1:-build/release}/Testing/Temporary/LastTest.log"
[ -f "$log" ] || { echo "skipped-tests: no ctest run in ${1:-build/release}" >&2; exit 1; }
awk '
  /^\[ RUN      \] / { skipping = 0; next }
  /:[0-9]+: Skipped$/ { skipping = 1; reason = ""; next }
  /^\[  SKIPPED \] [^ ]+ \(/ {
    if (skipping) print "  " $4 ": " (reason == "" ? "(no reason given)" : reason)
    skipping = 0; next
  }
  skipping && NF { reason = reason (reason == "" ? "" : " / ") $0 }
' "$log" | sort -u | {
  mapfile -t lines
  [ ${#lines[@]} -eq 0 ] || { echo "skipped, and why:"; printf '%s\n' "${lines[@]}"; }
}
