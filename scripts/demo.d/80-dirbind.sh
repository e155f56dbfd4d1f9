#!/usr/bin/env bash
# dirbind: against a throw-away domain controller on loopback, extends the
# schema, registers the page, shows what the directory now holds (ldapsearch)
# and unregisters; then sets a user's IM address through the page's front end
# and runs ssosetup, showing the service account it made. Skips, saying why, when no domain controller can start.
set -uo pipefail
bin=$1 out=$2/dirbind
top=$(cd "$(dirname "$0")/../.." && pwd)
fixture=$top/directory/tests/dc_fixture.sh
state=$out/dc
mkdir -p "$out"
bash "$fixture" start "$state"
if [[ -f $state/skip ]]; then
  echo "dirbind demo skipped: $(cat "$state/skip")"
  bash "$fixture" stop "$state"
  exit 0
fi
trap 'bash "$fixture" stop "$state"' EXIT
set -a; source "$state/env"; set +a
export MEETRIX_REGISTRY_ROOT=$out/registry
schema="CN=Schema,CN=Configuration,DC=test,DC=lan"
pages="CN=user-Display,CN=409,CN=DisplaySpecifiers,CN=Configuration,DC=test,DC=lan"
search() { ldapsearch -LLL -o ldif-wrap=no -Q -N -Y GSSAPI -H ldap://127.0.0.1 "$@"; }

python3 - "$bin/dirbind.so" "$(cat "$state/admin_password")" <<'PY' | tee "$out/dirbind.txt"
import ctypes, sys
lib = ctypes.CDLL(sys.argv[1])
Post = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_uint32, ctypes.c_size_t, ctypes.c_ssize_t)
class Sink(ctypes.Structure):
    _fields_ = [("context", ctypes.c_void_p), ("post", Post)]
posts = []
sink = Sink(None, Post(lambda c, m, w, l: posts.append((m, w, l))))
hr = lib.ExtendXMPPSchema(b"administrator", sys.argv[2].encode(), b"127.0.0.1", ctypes.byref(sink))
print(f"ExtendXMPPSchema: 0x{hr & 0xffffffff:08x}, progress posts: {posts}")
hr = lib.ExtendXMPPSchema(b"administrator", b"wrong password", b"127.0.0.1", None)
print(f"ExtendXMPPSchema with a wrong password: 0x{hr & 0xffffffff:08x}")
print(f"DllRegisterServer: 0x{lib.DllRegisterServer() & 0xffffffff:08x}")
PY
search -b "$schema" '(|(lDAPDisplayName=xmppUserAddress)(lDAPDisplayName=xmppUserHomeServer))' \
  lDAPDisplayName attributeID attributeSyntax oMSyntax searchFlags isSingleValued description |
  tee -a "$out/dirbind.txt"
search -b "$pages" -s base adminPropertyPages | grep -i 4363EB25 | tee -a "$out/dirbind.txt"
python3 -c "import ctypes,sys; print('DllUnregisterServer: 0x%08x' % (ctypes.CDLL(sys.argv[1]).DllUnregisterServer() & 0xffffffff))" \
  "$bin/dirbind.so" | tee -a "$out/dirbind.txt"

"$bin/dirbind-page" --server 127.0.0.1 apply administrator --enable \
  --address admin@test.lan --home-server chat.test.lan | tee -a "$out/dirbind.txt"
search -b "CN=Administrator,CN=Users,DC=test,DC=lan" -s base xmppUserAddress xmppUserHomeServer |
  tee -a "$out/dirbind.txt"

# The keytab passphrase is the deployment's secret: a fresh one for the demo.
settings=$out/dirbind.conf
(umask 077; printf 'keytab_passphrase = %s\nkeytab_attribute = info\n' \
  "$(cat /proc/sys/kernel/random/uuid)" >"$settings")
MEETRIX_DIRBIND_SETTINGS=$settings MEETRIX_NAME_SERVER=$MEETRIX_DC_DNS "$bin/ssosetup"
sso=$?
echo "ssosetup: exit code $sso" | tee -a "$out/dirbind.txt"
search -b "CN=KVQSSOService,CN=Users,DC=test,DC=lan" -s base userPrincipalName description \
  userAccountControl servicePrincipalName info | tee -a "$out/dirbind.txt"
grep -q "ExtendXMPPSchema: 0x00000000" "$out/dirbind.txt" && [[ $sso -eq 0 ]]
