#!/usr/bin/env bash
# Throw-away Active Directory domain controller for the directory tests.
#   dc_fixture.sh start STATE_DIR   provisions TEST.LAN, starts the DC on
#                                   loopback, gets the administrator's ticket
#   dc_fixture.sh halt STATE_DIR    stops that DC by its PID, keeps STATE_DIR
#   dc_fixture.sh stop STATE_DIR    stops that DC by its PID, removes STATE_DIR
# "start" always exits 0: when the DC cannot start, STATE_DIR/skip says why
# and the tests that need it skip with that reason. STATE_DIR/env holds the
# variables a client needs (KRB5_CONFIG, KRB5CCNAME, LDAPURI).
set -uo pipefail
action=${1:?start or stop}
state=${2:?state folder}
realm=TEST.LAN
# The DC's own DNS answers the locator's SRV queries here, off the system's
# port 53, so nothing of the host's name service changes.
dns_port=10053
admin_password=${MEETRIX_DC_ADMIN_PASSWORD:-Adm1n-$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')}

lock_file=${TMPDIR:-/tmp}/meetrix-dirbind-dc.lock

log() { echo "dc_fixture: $*" >&2; }

skip() {
  log "cannot start the domain controller: $*"
  mkdir -p "$state"
  echo "$*" >"$state/skip"
  stop_dc
  release_lock
  exit 0
}

port_busy() {
  ss -Hltn "sport = :$1" 2>/dev/null | grep -q . || ss -Hlun "sport = :$1" 2>/dev/null | grep -q .
}

stop_dc() {
  local pid
  pid=$(cat "$state/samba.pid" 2>/dev/null) || return 0
  if kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    # samba -i leads its own process group; take its workers with it.
    kill -KILL -- "-$pid" 2>/dev/null
    kill -KILL "$pid" 2>/dev/null
  fi
  rm -f "$state/samba.pid"
}

release_lock() {
  local pid
  pid=$(cat "$state/lock.pid" 2>/dev/null) || return 0
  kill "$pid" 2>/dev/null
  rm -f "$state/lock.pid"
}

# Provisioning on loopback leaves the DC's own host record out of its DNS
# zone; the domain-controller locator needs it to answer with an address.
add_host_record() {
  local ldif
  ldif=$(/usr/bin/python3 - <<'PY'
import base64
from samba.dnsserver import ARecord
from samba.ndr import ndr_pack
print("dn: DC=dc1,DC=test.lan,CN=MicrosoftDNS,DC=DomainDnsZones,DC=test,DC=lan")
print("objectClass: dnsNode")
print("dnsRecord:: " + base64.b64encode(ndr_pack(ARecord("127.0.0.1", serial=1, ttl=900))).decode())
PY
) || skip "cannot encode the DC's DNS host record"
  echo "$ldif" | ldapadd -Q -Y GSSAPI -N -H ldap://127.0.0.1 >>"$state/provision.log" 2>&1 ||
    skip "cannot add the DC's DNS host record"
  log "domain controller up (pid $(cat "$state/samba.pid"))"
}

start() {
  # A DC this build folder left behind (an interrupted run) goes first.
  stop_dc
  release_lock
  rm -rf "$state"
  mkdir -p "$state"
  for tool in samba samba-tool kinit ldapsearch ss setsid flock; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
  done
  [[ $(id -u) -eq 0 ]] || skip "samba needs root to run a domain controller"
  # The DC's ports are fixed, so one DC runs at a time on this machine: the
  # lock is held by a small process that lives as long as this DC (15 minutes
  # at most, should the stop never come).
  exec 9>>"$lock_file"
  flock -w 240 9 || skip "another test run keeps the domain controller lock"
  setsid sleep 900 </dev/null >/dev/null 2>&1 &
  echo $! >"$state/lock.pid"
  exec 9>&-
  for _ in $(seq 60); do
    port_busy 389 || port_busy 88 || port_busy $dns_port || break
    sleep 1
  done
  port_busy 389 && skip "port 389 on this machine stays in use"
  port_busy 88 && skip "port 88 on this machine stays in use"
  port_busy $dns_port && skip "port $dns_port on this machine stays in use"

  local top=$state/dc
  mkdir -p "$top"
  samba-tool domain provision --use-rfc2307 --realm=$realm --domain=TEST --server-role=dc \
    --dns-backend=SAMBA_INTERNAL --host-name=dc1 --host-ip=127.0.0.1 --targetdir="$top" \
    --adminpass="$admin_password" --option="interfaces=lo" --option="bind interfaces only=yes" \
    --option="dsdb:schema update allowed=true" --option="server services=ldap cldap kdc dns" --option="dns port=$dns_port" \
    >"$state/provision.log" 2>&1 || skip "domain provisioning failed (see $state/provision.log)"
  local conf=$top/etc/smb.conf
  samba-tool spn add ldap/127.0.0.1 'DC1$' -s "$conf" >>"$state/provision.log" 2>&1 ||
    skip "cannot add the ldap/127.0.0.1 service principal"

  cat >"$state/krb5.conf" <<KRB
[libdefaults]
    default_realm = $realm
    dns_lookup_kdc = false
    dns_lookup_realm = false
    dns_canonicalize_hostname = false
    rdns = false
[realms]
    $realm = {
        kdc = 127.0.0.1
    }
[domain_realm]
    127.0.0.1 = $realm
KRB
  cat >"$state/env" <<ENV
KRB5_CONFIG=$state/krb5.conf
KRB5CCNAME=FILE:$state/ccache
LDAPURI=ldap://127.0.0.1
MEETRIX_DC_DNS=127.0.0.1:$dns_port
ENV
  echo "$admin_password" >"$state/admin_password"
  chmod 600 "$state/admin_password"

  setsid samba -i -s "$conf" </dev/null >"$state/samba.log" 2>&1 9>&- &
  echo $! >"$state/samba.pid"
  local up=
  for _ in $(seq 300); do
    kill -0 "$(cat "$state/samba.pid")" 2>/dev/null || skip "samba exited (see $state/samba.log)"
    if port_busy 389 && port_busy 88 && port_busy $dns_port; then up=1; break; fi
    sleep 0.1
  done
  [[ -n $up ]] || skip "samba did not open ports 389, 88 and $dns_port within 30 s"

  export KRB5_CONFIG=$state/krb5.conf KRB5CCNAME=FILE:$state/ccache
  local got=
  for _ in $(seq 50); do
    if echo "$admin_password" | kinit administrator@$realm >"$state/kinit.log" 2>&1; then got=1; break; fi
    sleep 0.2
  done
  [[ -n $got ]] || skip "kinit for the administrator failed (see $state/kinit.log)"
  # The DC answers once its LDAP service has finished starting.
  for _ in $(seq 100); do
    ldapsearch -LLL -Q -Y GSSAPI -N -H ldap://127.0.0.1 -s base -b '' dnsHostName \
      >/dev/null 2>&1 && { add_host_record; return 0; }
    sleep 0.2
  done
  skip "the DC does not answer authenticated LDAP searches"
}

case $action in
  start) start ;;
  halt) stop_dc ;;
  stop) stop_dc; release_lock; rm -rf "$state" ;;
  *) echo "usage: $0 start|halt|stop STATE_DIR" >&2; exit 2 ;;
esac
