#!/usr/bin/env bash
# The package test: builds the Debian package, installs it with apt as an
# administrator would, runs the installed viewer (offscreen, on a sample log)
# and zeqlog, removes and purges the package and checks that nothing of it is
# left but the logs. Also checks that an install into a private prefix stays
# inside it. Needs root and apt: skips with a message otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
package=zeq-event-log-viewer
skip() { echo "package test skipped: $*"; exit 0; }
fail() { echo "package test FAILED: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || skip "it installs a package and needs root"
command -v apt-get >/dev/null && command -v dpkg >/dev/null || skip "apt-get or dpkg is missing"
if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
  skip "$package is installed on this machine already; the test would remove it"
fi

deb=$(bash scripts/package.sh | tail -1)
[ -f "$deb" ] || fail "no package built"
echo "== $deb"
work=$(mktemp -d)
trap 'rm -rf "$work"; dpkg -s "$package" >/dev/null 2>&1 && apt-get purge -y -qq "$package" >/dev/null 2>&1 || true' EXIT

# --- lintian: no error and no warning that the package's override file does
# not excuse, with a reason written above each override.
echo "== lintian"
command -v lintian >/dev/null || fail "lintian is missing (scripts/setup.sh installs it)"
dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/share/lintian/overrides/$package" >"$work/overrides" \
  || fail "no lintian override file in the package"
awk '/^[[:space:]]*$/ { why = 0; next } /^#/ { why = 1; next } !why { print; bad = 1 } END { exit bad }' \
  "$work/overrides" >"$work/unexplained" || fail "lintian overrides without a reason: $(cat "$work/unexplained")"
lintian --fail-on error,warning --tag-display-limit 0 --info "$deb" >"$work/lintian.log" 2>&1 \
  || { cat "$work/lintian.log"; fail "lintian"; }
grep -E '^[EW]: ' "$work/lintian.log" && fail "lintian reports errors or warnings"
grep -E '^I: ' "$work/lintian.log" || true
# --- end of lintian

# An install into a private prefix, as an unprivileged user would do it:
# everything lands inside the prefix, programs alone in bin/.
build=${ZEQ_PACKAGE_BUILD_DIR:-build-package}
DESTDIR="$work/destdir" cmake --install "$build" --prefix /usr >/dev/null
cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in "$work"/prefix/bin/*; do
  [ -x "$f" ] && file -b "$f" | grep -q ELF || fail "not a program in bin/: $f"
done
[ -f "$work/prefix/share/$package/HEATINGSAP10.TXT" ] || fail "data files not under share/$package"
[ ! -e "$work/prefix/var" ] || fail "cmake --install made folders under the prefix's var/"
[ ! -e "$work/destdir/var" ] || fail "cmake --install made folders under var/"

# Shared folders that exist already belong to someone else: note them so the
# purge check below leaves them alone.
appdata=/var/lib
had_zeq=0
[ -e "$appdata/ZEQ" ] && had_zeq=1

echo "== apt-get install"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" </dev/null >"$work/apt.log" 2>&1 \
  || { cat "$work/apt.log"; fail "apt-get install"; }
dpkg -L "$package" >"$work/files"
dpkg-deb -f "$deb" Depends | grep -q libqt6widgets6 || fail "no dependencies from the shared libraries"
# Sticky common folder; the shared data folder not, so that any user's
# program can remove the journal another's left behind.
[ "$(stat -c %a "$appdata/ZEQ")" = 1777 ] || fail "$appdata/ZEQ missing or not open to every user"
[ "$(stat -c %a "$appdata/ZEQ/ZEQ Designer")" = 777 ] || fail "$appdata/ZEQ/ZEQ Designer missing or not open to every user"
for p in /usr/bin/zeq-event-log-viewer /usr/bin/zeqlog /usr/bin/zeq-make-sample-log \
         /usr/share/$package/HEATINGSAP10.TXT /usr/share/$package/CONTROLSSAP10.TXT \
         /usr/share/applications/$package.desktop /usr/share/mime/packages/$package.xml \
         /usr/share/icons/hicolor/48x48/apps/$package.png \
         /usr/lib/systemd/system/zeqlog-ship.service /etc/$package/ship.env /etc/$package/ship.password; do
  [ -e "$p" ] || fail "not installed: $p"
done
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "/usr/share/applications/$package.desktop" || fail "desktop entry"
fi

# --- What an administrator looks for: manual pages, shell completion,
# copyright and changelog, a valid desktop entry and AppStream metainfo.
echo "== manual pages, completion, documents, desktop and AppStream files"
for page in zeq-event-log-viewer zeqlog zeq-make-sample-log; do
  file=/usr/share/man/man1/$page.1.gz
  [ -f "$file" ] || fail "no manual page: $file"
  man -l "$file" 2>"$work/man.err" | grep -q "^NAME" || fail "man -l $file: $(cat "$work/man.err")"
  LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$file" 2>&1 >/dev/null \
    | grep . && fail "$file: warnings from man"
done
man -l /usr/share/man/man1/zeqlog.1.gz | grep -q "^EXIT STATUS" || fail "zeqlog(1) has no exit statuses"
man -l /usr/share/man/man1/zeqlog.1.gz | grep -q "^EXAMPLES" || fail "zeqlog(1) has no examples"
completion=/usr/share/bash-completion/completions/zeqlog
[ -f "$completion" ] || fail "no bash completion: $completion"
# The installed completion offers zeqlog's commands (bash-completion's helpers needed).
if [ -r /usr/share/bash-completion/bash_completion ]; then
  offered=$(bash -c 'source /usr/share/bash-completion/bash_completion; source "$1"
    COMP_LINE="zeqlog "; COMP_POINT=7; COMP_WORDS=(zeqlog ""); COMP_CWORD=1; _zeqlog; echo "${COMPREPLY[*]}"' _ "$completion")
  for command in tree sessions export follow; do
    [[ " $offered " == *" $command "* ]] || fail "the completion does not offer $command: [$offered]"
  done
else
  fail "bash-completion is missing (scripts/setup.sh installs it)"
fi
docs=/usr/share/doc/$package
grep -q "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" "$docs/copyright" \
  || fail "no machine-readable $docs/copyright"
zcat "$docs/changelog.gz" | head -1 | grep -qF "$package ($(dpkg-deb -f "$deb" Version))" \
  || fail "$docs/changelog.gz does not start with this version"
command -v desktop-file-validate >/dev/null || fail "desktop-file-validate is missing (scripts/setup.sh installs desktop-file-utils)"
desktop-file-validate "/usr/share/applications/$package.desktop" || fail "desktop entry"
grep -q "^Exec=zeq-event-log-viewer %F$" "/usr/share/applications/$package.desktop" || fail "the desktop entry does not pass files with %F"
grep -q "^Keywords=" "/usr/share/applications/$package.desktop" || fail "the desktop entry has no Keywords"
command -v appstreamcli >/dev/null || fail "appstreamcli is missing (scripts/setup.sh installs appstream)"
metainfo=$(grep -lF "<launchable type=\"desktop-id\">$package.desktop</launchable>" /usr/share/metainfo/*.metainfo.xml) \
  || fail "no AppStream metainfo for $package.desktop"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate $metainfo"
grep -qF "<release version=\"$(dpkg-deb -f "$deb" Version)\"" "$metainfo" || fail "the metainfo does not name this release"
grep -q "<screenshot " "$metainfo" || fail "the metainfo has no screenshot"
# --- end of the administrator's files

echo "== the installed programs"
export XDG_STATE_HOME=$work/state XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
closed=https://127.0.0.1:1/
export ZEQ_PROBE_URL=$closed ZEQ_PORTAL_ROOT_URL=$closed ZEQ_PORTAL_API_URL=${closed}api/ ZEQ_TEST_PORTAL_API_URL=${closed}api/
unset ZEQ_COMMON_APPDATA  # the installed default
sample=$work/sample.zeqlog
zeq-make-sample-log "$sample" --events 300
zeqlog --version | grep -q "1.0.1.0" || fail "zeqlog --version"
[ "$(zeqlog sessions "$sample" | wc -l)" -eq 3 ] || fail "zeqlog sessions on the sample"
# --- The viewer's answers without a window: help and version with exit
# status 0; without a display, one line and exit status 1, and no crash report.
zeq-event-log-viewer --help >"$work/help" 2>&1 || fail "zeq-event-log-viewer --help: exit status $?"
grep -q "^Usage: zeq-event-log-viewer" "$work/help" || fail "zeq-event-log-viewer --help: $(cat "$work/help")"
[ "$(zeq-event-log-viewer --version)" = "zeq-event-log-viewer (ZEQ Event Log Viewer) $(dpkg-deb -f "$deb" Version)" ] \
  || fail "zeq-event-log-viewer --version"
status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM zeq-event-log-viewer "$sample" >"$work/nodisplay.out" 2>"$work/nodisplay.err" \
  || status=$?
[ "$status" -eq 1 ] || fail "without a display: exit status $status, not 1: $(cat "$work/nodisplay.err")"
[ "$(wc -l <"$work/nodisplay.err")" -eq 1 ] && [ ! -s "$work/nodisplay.out" ] \
  || fail "without a display: not one line: $(cat "$work/nodisplay.out" "$work/nodisplay.err")"
grep -q "^zeq-event-log-viewer: cannot open a window: no display" "$work/nodisplay.err" \
  || fail "without a display: $(cat "$work/nodisplay.err")"
! grep -qs "Stack trace:" "$XDG_STATE_HOME/zeq/zeq-event-log-viewer.log" || fail "without a display: a crash report was written"
# --- end of the viewer's answers without a window

QT_QPA_PLATFORM=offscreen zeq-event-log-viewer "$sample" >"$work/viewer.log" 2>&1 &
viewer=$!
sleep 3
kill -0 "$viewer" 2>/dev/null || { cat "$work/viewer.log"; fail "the viewer ended early"; }
kill -TERM "$viewer"
status=0
wait "$viewer" || status=$?
[ "$status" -eq 0 ] || { cat "$work/viewer.log"; fail "the viewer exit status $status"; }

# --- Shared machine (begin) ------------------------------------------------
# After the administrator's start above, two ordinary accounts made with
# useradd (no extra group; one with the default umask, one that keeps its
# files private) start the installed viewer in turn. Each start must build the
# environment without a fault: every session the run wrote has its finish (a
# faulty session has none), and nothing under the shared folders is closed to
# the other users. zeqlog run by root on the shared logs must not change that.
echo "== two ordinary users in turn"
shared_users=()
remove_shared_users() {
  local u
  for u in "${shared_users[@]}"; do
    userdel -r "$u" >/dev/null 2>&1 || true
    rm -rf "/tmp/runtime-$u"
  done
}
# A failed run must not leave the folders of its users behind for the next.
trap 'remove_shared_users; rm -rf "$work"; dpkg -s "$package" >/dev/null 2>&1 && apt-get purge -y -qq "$package" >/dev/null 2>&1; [ "$had_zeq" = 0 ] && rm -rf "$appdata/ZEQ"; true' EXIT
command -v useradd >/dev/null && command -v runuser >/dev/null || fail "useradd or runuser is missing"
logs=$appdata/ZEQ/$package/Logs
count_titles() {  # how many events of the shared logs carry the title $1
  zeqlog export --format jsonl "$logs" | grep -c "\"title\":\"$1\"" || true
}
check_sessions_complete() {  # $1: who ran last
  local starts finishes unshared
  starts=$(count_titles "Application Start")
  finishes=$(count_titles "Application Finish")
  [ "$starts" -gt 0 ] && [ "$starts" = "$finishes" ] \
    || fail "after $1: $starts sessions started, $finishes finished (a fault leaves a session unfinished)"
  unshared=$(find "$appdata/ZEQ" \( -type f -o -type d \) ! -perm -0002)
  [ -z "$unshared" ] || fail "after $1, closed to the other users: $unshared"
  echo "   after $1: $starts sessions, all finished"
}
check_sessions_complete root
zeqlog sessions "$logs" >/dev/null || fail "zeqlog as root on the shared logs"
for n in 1 2; do
  user=zeqshared$n$$
  useradd --create-home "$user" || fail "useradd $user"
  shared_users+=("$user")
  mask=022; [ "$n" = 2 ] && mask=077
  before=$(count_titles "Application Start")
  status=0
  runuser -u "$user" -- env -i HOME="/home/$user" PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen \
      XDG_RUNTIME_DIR="/tmp/runtime-$user" ZEQ_PROBE_URL=$closed ZEQ_PORTAL_ROOT_URL=$closed \
      ZEQ_PORTAL_API_URL=${closed}api/ ZEQ_TEST_PORTAL_API_URL=${closed}api/ \
      sh -c "umask $mask; mkdir -p -m 700 \"\$XDG_RUNTIME_DIR\"; exec timeout --preserve-status -s TERM 4 zeq-event-log-viewer" \
      >"$work/viewer-$n.log" 2>&1 || status=$?
  # Ended by timeout's TERM, as a session manager would end it: status 0.
  [ "$status" -eq 0 ] || { cat "$work/viewer-$n.log"; fail "the viewer as $user: status $status"; }
  [ "$(count_titles "Application Start")" -gt "$before" ] || { cat "$work/viewer-$n.log"; fail "no session written as $user"; }
  check_sessions_complete "$user"
done
# --- Shared machine (end) --------------------------------------------------

echo "== apt-get remove, purge"
DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq "$package" >/dev/null 2>&1 || fail "apt-get remove"
[ ! -e /usr/bin/zeq-event-log-viewer ] || fail "program left after remove"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "$package" >/dev/null 2>&1 || fail "apt-get purge"
while IFS= read -r path; do
  [ -d "$path" ] || [ ! -e "$path" ] || fail "left after purge: $path"
done <"$work/files"
[ ! -e "/usr/share/$package" ] || fail "left after purge: /usr/share/$package"
if [ "$had_zeq" = 0 ] && [ -e "$appdata/ZEQ" ]; then
  left=$(find "$appdata/ZEQ" -type f ! -name '*.zeqlog')
  [ -z "$left" ] || fail "left after purge besides the logs: $left"
  # Leave the machine as it was: the logs of this run are ours.
  rm -rf "$appdata/ZEQ"
fi
echo "package test passed"
