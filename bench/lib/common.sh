# shellcheck shell=bash
# The start every bench script shares. Sourced first thing:
#   source "$(dirname "$0")/lib/common.sh"
# Stops the script at its first failure and sets `top` (the source tree) and
# `work` (a scratch folder, removed when the script ends; a script that sets
# its own EXIT trap removes it there). The helpers below time and measure.

set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[1]}")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The system's python3, which the tests' Python modules are installed for.
py=python3
[[ -x /usr/bin/python3 ]] && py=/usr/bin/python3

# peak_kb command...: the command's peak resident set size in KiB.
peak_kb() {
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'
}

# best_of runs command...: "seconds peak-KiB" of the fastest of `runs` runs;
# the command's output and status are ignored.
best_of() {
  local runs=$1 best="" t
  shift
  for _ in $(seq "$runs"); do
    /usr/bin/time -f '%e %M' -o "$work/time.txt" "$@" >/dev/null 2>&1 || true
    t=$(tail -1 "$work/time.txt")
    if [[ -z $best ]] || awk -v a="${t%% *}" -v b="${best%% *}" 'BEGIN{exit !(a<b)}'; then best=$t; fi
  done
  echo "$best"
}

# best_line baseline label result: a line of best_of's result, in seconds,
# MiB and times the baseline's seconds.
best_line() {
  printf '%-32s %9s %11.1f %9s\n' "$2" "${3%% *}" "$(awk -v k="${3##* }" 'BEGIN{print k/1024}')" \
    "$(ratio "${3%% *}" "${1%% *}")"
}

# ratio a b: a / b with two decimals, "-" when b is 0.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{ if (b > 0) printf "%.2f", a / b; else print "-" }'; }

# time_line label command...: one run's wall and CPU seconds and peak memory,
# without the PDF library's ICC notice.
time_line() {
  local name=$1
  shift
  { /usr/bin/time -f "$name: %e s wall, %U+%S s cpu, %M KB peak" "$@" >/dev/null; } 2>&1 |
    grep -v "ICC support"
}
