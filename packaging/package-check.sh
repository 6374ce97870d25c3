#!/usr/bin/env bash
# package-check.sh <ondrix_*.deb>: install it the way a sysop would, check
# that the programs and the man pages work, remove it, check nothing is left.
set -euo pipefail
deb=$(realpath "$1")
[ "$(id -u)" = 0 ] || { echo "package-check needs root (it installs and removes the package)"; exit 1; }
if dpkg-query -W -f='${Status}' ondrix 2>/dev/null | grep -q 'install ok installed'; then
  echo "ondrix is already installed; remove it first"; exit 1
fi

apt_get() {  # other builds may hold the apt lock for a moment
  for _ in $(seq 1 60); do
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=60 "$@" && return 0
    sleep 5
  done
  return 1
}

fail() { echo "package-check: $*"; apt_get purge -y -qq ondrix >/dev/null 2>&1 || true; exit 1; }

apt_get install -y -qq "$deb"
[ "$(/usr/bin/ondrix --version)" = "ondrix 2.1.0" ] || fail "ondrix --version printed '$(/usr/bin/ondrix --version)'"
[ "$(/usr/bin/kelvor --version)" = "kelvor 2.1.0" ] || fail "kelvor --version printed '$(/usr/bin/kelvor --version)'"
for page in ondrix kelvor; do
  where=$(man -w "$page") || fail "man -w $page finds nothing"
  case "$where" in /usr/share/man/man1/"$page".1.gz) ;; *) fail "man -w $page gives $where" ;; esac
  [ -z "$(MANWIDTH=80 man "$page" 2>&1 >/dev/null)" ] || fail "man $page warns"
done
doc=/usr/share/doc/ondrix
for f in README.md sysop-guide.md; do  # gzipped, as Debian wants documentation over 4 KB
  [ -f "$doc/$f.gz" ] || fail "$doc/$f.gz is not installed"
  # head closes the pipe early: zcat's SIGPIPE is no failure of the page.
  first=$(zcat "$doc/$f.gz" | head -n 1 || true)
  [[ $first == "# "* ]] || fail "$doc/$f.gz does not hold the Markdown page"
done
grep -q '^License: Expat$' "$doc/copyright" || fail "the copyright file names no MIT (Expat) licence"
for f in crashmail/crashmail.prefs crashmail/fidonet-exchange systemd/fidonet-exchange.service \
         systemd/fidonet-exchange.timer logrotate/ondrix ondrix.toml; do
  [ -f "$doc/examples/$f" ] || fail "the example $f is not installed"
done

apt_get purge -y -qq ondrix
[ ! -e /usr/bin/ondrix ] || fail "/usr/bin/ondrix is still there"
[ ! -e /usr/bin/kelvor ] || fail "/usr/bin/kelvor is still there"
[ -z "$(dpkg -L ondrix 2>/dev/null)" ] || fail "dpkg -L ondrix still lists files"
[ ! -e /usr/share/doc/ondrix ] || fail "/usr/share/doc/ondrix is still there"
echo "package-check: $(basename "$deb") installs, works and removes cleanly"
