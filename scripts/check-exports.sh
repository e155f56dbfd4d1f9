#!/usr/bin/env bash
# check-exports.sh [--program] FILE NAME...: the functions and data FILE defines in its
# dynamic symbol table are exactly NAME... (a name ending in "*" stands for
# every name it starts; any other name must be there as written). C++ names
# are compared demangled.
# Names the linker adds to every file, and copies of other libraries' data
# (versioned names), are not counted. A program must also export its copies
# of the standard library's template code that the shared standard library
# defines too (so both resolve to one copy): with --program, names in std::
# (after a return type or not) are not counted either.
set -euo pipefail
skip='_edata|_end|__bss_start|_IO_stdin_used|_start|data_start|__data_start|_init|_fini'
if [[ $1 == --program ]]; then
  skip+='|([^ (]+ )?std::.*'
  shift
fi
file=$1
shift
mapfile -t exported < <(nm -D --defined-only --demangle "$file" | cut -d' ' -f3- |
  grep -v '@' | grep -v -x -E "$skip" || true)
status=0
for name in "${exported[@]}"; do
  ok=0
  for want in "$@"; do
    if [[ $want == *'*' ]]; then
      [[ $name == "${want%'*'}"* ]] && { ok=1; break; }
    elif [[ $name == "$want" ]]; then
      ok=1; break
    fi
  done
  if ((!ok)); then echo "exported but not part of the interface: $name"; status=1; fi
done
for want in "$@"; do
  [[ $want == *'*' ]] && continue
  found=0
  for name in "${exported[@]}"; do
    if [[ $name == "$want" ]]; then found=1; break; fi
  done
  if ((!found)); then echo "missing from the interface: $want"; status=1; fi
done
((status == 0)) && echo "$(basename "$file"): ${#exported[@]} names, all of the interface"
exit $status
