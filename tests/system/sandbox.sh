# Sourced by the system-test runners. Everything a runner needs of the machine it makes
# in a scratch folder: a copy of /etc in which the test accounts exist, bound over /etc in
# a private mount namespace for each run, and the accounts' homes beside it. Nothing of
# the accounts exists outside those namespaces, and no account of the machine is changed.
#
#   sandbox_init TOOL...            checks root, the tools and the namespace; makes $work
#   sandbox_account NAME KIND [SH]  adds an account to the copy: KIND admin (sudo group,
#                                   $password), plain ($password) or none (no password)
#   sandbox_root CMD...             runs CMD as root inside a namespace on the copy
#   sandbox_user NAME ENV... -- CMD runs CMD as NAME there, with a clean environment
#
# A runner sets SANDBOX_HOSTS_BIND to a file to have it bound over /etc/hosts as well, and
# SANDBOX_SETUP to shell lines that root runs in the namespace before that (a staged fault).

skip() {
  echo "SKIPPED: $*" >&2
  exit 77
}

password=zolvar-test-pw

sandbox_init() {
  [ "$(id -u)" = 0 ] || skip "needs root to make test accounts in a private mount namespace"
  local tool
  for tool in unshare su sudo runuser useradd chpasswd mount getent "$@"; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is missing"
  done
  getent group sudo >/dev/null || skip "no sudo group"
  unshare -m --propagation private true 2>/dev/null || skip "cannot make a private mount namespace here"
  # The unprivileged accounts must reach the binary and their homes: build trees under
  # /root or a private /tmp are not open to them.
  work=$(mktemp -d /tmp/zolvar-system.XXXXXX) || skip "no temporary directory"
  trap 'rm -rf "$work"' EXIT
  chmod 755 "$work"
  mkdir -p "$work/users"
  chmod 755 "$work/users"
  cp -a /etc "$work/etc" || skip "cannot copy /etc"
  # Where /etc/hosts is itself a mount (containers), the copy must be a plain file.
  rm -f "$work/etc/hosts"
  printf '127.0.0.1\tlocalhost\n127.0.1.1\t%s\n' "$(hostname)" >"$work/etc/hosts"
  chown root:root "$work/etc/hosts" && chmod 644 "$work/etc/hosts"
  # Accounts of the tests' names that the machine may have are not the tests' own: the
  # copy drops them (the machine's own files are left as they are).
  local name
  for name in zolvaradmin zolvarplain zolvaruser zolvardash zolvarfish zolvartcsh; do
    sed -i "/^$name:/d" "$work/etc/passwd" "$work/etc/shadow" "$work/etc/group" "$work/etc/gshadow"
    for f in group gshadow; do
      awk -F: -v OFS=: -v n="$name" '{
        k = split($NF, m, ","); s = ""
        for (i = 1; i <= k; i++) if (m[i] != n) s = s (s == "" ? "" : ",") m[i]
        $NF = s; print }' "$work/etc/$f" >"$work/etc/$f.new" && cat "$work/etc/$f.new" >"$work/etc/$f"
      rm -f "$work/etc/$f.new"
    done
  done
}

# The body every namespace runs first: the copy over /etc and, where the machine runs a
# name-service cache, an empty folder over its socket so that account look-ups read the
# copy instead of the machine's cache.
sandbox_enter='
  mount --bind "$SANDBOX_ETC" /etc || exit 70
  for d in /run/nscd /var/run/nscd; do
    [ -d "$d" ] && ! mountpoint -q "$d" && mount -t tmpfs -o mode=755 tmpfs "$d"
  done
  [ -z "$SANDBOX_SETUP" ] || eval "$SANDBOX_SETUP" || exit 70
  [ -z "$SANDBOX_HOSTS_BIND" ] || mount --bind "$SANDBOX_HOSTS_BIND" /etc/hosts || exit 70
'

sandbox_root() {
  SANDBOX_ETC="$work/etc" SANDBOX_HOSTS_BIND="${SANDBOX_HOSTS_BIND:-}" SANDBOX_SETUP="${SANDBOX_SETUP:-}" \
    unshare -m --propagation private bash -c "$sandbox_enter"' exec "$@"' _ "$@"
}

sandbox_account() {
  local name=$1 kind=$2 shell=${3:-/bin/bash} groups=()
  [ "$kind" = admin ] && groups=(-G sudo)
  mkdir -p "$work/users/$name/.run"
  sandbox_root sh -c '
    home=$1 shell=$2 kind=$3 name=$4 pw=$5
    shift 5
    useradd -M -d "$home" -s "$shell" "$@" "$name" || exit 1
    [ "$kind" = none ] || printf "%s:%s\n" "$name" "$pw" | chpasswd || exit 1
    chown -R "$name": "$home" && chmod 700 "$home/.run"' _ "$work/users/$name" "$shell" "$kind" "$name" "$password" \
    "${groups[@]}" >/dev/null 2>&1 || skip "cannot add $name to the scratch /etc"
}

sandbox_user() {
  local name=$1 env=()
  shift
  while [ $# -gt 0 ] && [ "$1" != -- ]; do env+=("$1") && shift; done
  shift
  sandbox_root runuser -u "$name" -- env -i HOME="$work/users/$name" PATH=/usr/local/bin:/usr/bin:/bin \
    LANG=C.UTF-8 XDG_RUNTIME_DIR="$work/users/$name/.run" QT_QPA_PLATFORM=offscreen "${env[@]}" "$@"
}
