#!/usr/bin/env bash
# XMPP address checks of 200000 addresses: dirbind's address rules (parse,
# validate, compose) beside the npm package @xmpp/jid (parse, compose) on the
# same input, then the directory work of one schema extension against a
# throw-away domain controller beside ldapsearch reading the same objects.
# Usage: bench/dirbind.sh [build-dir]
source "$(dirname "$0")/lib/common.sh"
build="$top/${1:-build}"
state="$work/dc"
cleanup() { bash "$top/directory/tests/dc_fixture.sh" stop "$state" >/dev/null 2>&1 || true; rm -rf "$work"; }
trap cleanup EXIT

python3 - "$work/addresses.txt" <<'PY'
import sys
with open(sys.argv[1], "w") as out:
    for i in range(200000):
        out.write(f"User{i}@Host{i % 50}.Example.com/Desk {i % 7}\n" if i % 5 else f"Room{i}@conference.example.com\n")
PY
(cd "$work" && npm install --no-audit --no-fund --silent --no-package-lock @xmpp/jid@0.14 >/dev/null)
cat > "$work/jid.mjs" <<'JS'
import { readFileSync } from "node:fs";
import { parse } from "@xmpp/jid";
const out = [];
for (const line of readFileSync(process.argv[2], "utf8").split("\n")) {
  if (line) out.push(parse(line).toString());
}
process.stdout.write(out.join("\n") + "\n");
JS
hyperfine --warmup 2 --runs 10 \
  "$build/tests/dirbind_xmpp_check < $work/addresses.txt > $work/ours.out" \
  "cd $work && node jid.mjs addresses.txt > $work/theirs.out"
cut -f2 "$work/ours.out" | cmp - "$work/theirs.out" && echo "both composed the same 200000 addresses"

bash "$top/directory/tests/dc_fixture.sh" start "$state" 2>/dev/null
if [[ -f $state/skip ]]; then
  echo "directory part skipped: $(cat "$state/skip")"
  exit 0
fi
set -a; source "$state/env"; set +a
schema="CN=Schema,CN=Configuration,DC=test,DC=lan"
"$build/tests/extend_probe" "$build/bin/dirbind.so" - - 127.0.0.1
# A rerun binds six times and finds both attributes; ldapsearch reads the
# same two objects and the user class in one connection.
hyperfine --warmup 1 --runs 10 \
  "$build/tests/extend_probe $build/bin/dirbind.so - - 127.0.0.1" \
  "ldapsearch -LLL -Q -N -Y GSSAPI -H ldap://127.0.0.1 -b $schema '(|(cn=bruvik-XMPP-UserAddress)(cn=bruvik-XMPP-UserHomeServer)(cn=User))' mayContain >/dev/null"
