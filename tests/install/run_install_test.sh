#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package as scripts/package.sh does (a release build for /usr, in
# BUILD-DIR/package so that a second run only rebuilds what changed), unpacks it into a
# scratch folder and checks it as a user's machine would meet it: lintian, package fields
# and dependencies, the files and where they go, the licence, changelog and manual pages,
# the desktop and AppStream validators, and the unpacked programs started from their menu
# entries through GLib's launcher on the offscreen platform against the unpacked emulator.
#   run_install_test.sh BUILD-DIR
set -uo pipefail

build=$(cd "${1:?usage: $0 BUILD-DIR}" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zentrova-install.XXXXXX")
started=()
failed=0

cleanup() {
    local pid
    for pid in "${started[@]}"; do
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    failed=1
}

# Stops the whole test: nothing after this step can be checked.
give_up() {
    echo "FAIL: $*" >&2
    exit 1
}

cache_value() {
    sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"
}

source=$(cache_value CMAKE_HOME_DIRECTORY)
launcher=$(cache_value CMAKE_CXX_COMPILER_LAUNCHER)
[ -n "$source" ] || give_up "$build is not a configured build tree"

# --- The package ---------------------------------------------------------------------------

# The test build's compiler cache, if it has one, serves the package build as well.
if ! CMAKE_CXX_COMPILER_LAUNCHER=$launcher "$source/scripts/build-package.sh" "$build/package" \
    >"$scratch/package.log" 2>&1; then
    cat "$scratch/package.log" >&2
    give_up "the package could not be built"
fi
debs=("$build"/package/zentrova_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || give_up "the build made no single zentrova_*.deb"
deb=${debs[0]}
echo "package: $(basename "$deb")"
prefix=/usr
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/package/CMakeCache.txt")

# Debian's own judge of a package: no error and no warning; the informational and pedantic
# remarks are shown for whoever reads the log.
lint=$(lintian --pedantic --display-info --tag-display-limit 0 "$deb" 2>&1 |
    grep -v '^running with root privileges')
[ -z "$lint" ] || echo "$lint"
if grep -Eq '^[EW]: ' <<<"$lint"; then
    fail "lintian finds errors or warnings in the package"
fi

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = zentrova ] || fail "package name is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "package version '$(field Version)', project $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] ||
    fail "package architecture '$(field Architecture)'"

depends=$(field Depends)
echo "Depends: $depends"
echo "Recommends: $(field Recommends)"
package_names() {
    tr ',|' '\n\n' | sed -E 's/\(.*\)//; s/:[a-z0-9]+//; s/^ +//; s/ +$//'
}
# dpkg-shlibdeps found the libraries; the rest is what it cannot see.
for wanted in libqt6widgets6 libqt6gui6 libqt6core6 libqt6svg6 libasound2 \
    libsndfile1 libpulse0 libc6 libstdc++6 qt6-qpa-plugins fonts-liberation2; do
    package_names <<<"$depends" | grep -qxF "$wanted" || fail "Depends lacks $wanted"
done
for wanted in libasound2-plugins qt6-gtk-platformtheme qt6-xdgdesktopportal-platformtheme; do
    field Recommends | package_names | grep -qxF "$wanted" || fail "Recommends lacks $wanted"
done
homepage=$(field Homepage)
[[ $homepage == https://* ]] || fail "the package gives no Homepage"

# Every dependency must name a real package that satisfies it: check each against this
# machine, which has the runtime installed to build and test.
IFS=',' read -ra clauses <<<"$depends"
for clause in "${clauses[@]}"; do
    met=0
    IFS='|' read -ra alternatives <<<"$clause"
    for alternative in "${alternatives[@]}"; do
        read -r name relation wanted_version <<<"$(sed -E 's/[()]/ /g' <<<"$alternative")"
        installed=$(dpkg-query -W -f='${Status} ${Version}\n' "${name%%:*}" 2>/dev/null |
            sed -n 's/^install ok installed //p' | head -n1)
        [ -n "$installed" ] || continue
        if [ -z "${relation:-}" ] ||
            dpkg --compare-versions "$installed" "$relation" "$wanted_version"; then
            met=1
        fi
    done
    [ $met -eq 1 ] || fail "dependency '$(xargs <<<"$clause")' is not met by an installed package"
done

root=$scratch/root
dpkg-deb -x "$deb" "$root" || give_up "dpkg-deb could not unpack the package"
usr=$root$prefix

# --- Licence, changelog and manual pages ---------------------------------------------------

doc=$usr/share/doc/zentrova
head -n1 "$doc/copyright" 2>/dev/null |
    grep -qxF 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "no machine-readable copyright file in $prefix/share/doc/zentrova"
grep -q '^License: GPL-3+$' "$doc/copyright" 2>/dev/null ||
    fail "the copyright file does not give the GPL, version 3 or later"
changelog_version=$(zcat "$doc/changelog.gz" 2>/dev/null |
    dpkg-parsechangelog -l- -SVersion 2>/dev/null)
[ "$changelog_version" = "$version" ] ||
    fail "the changelog's latest version is '$changelog_version', the package's $version"
changelog_versions=$(zcat "$doc/changelog.gz" 2>/dev/null |
    dpkg-parsechangelog -l- --all -SVersion 2>/dev/null)
for page in Vornex Dulcavel zentrova-sim; do
    man=$usr/share/man/man1/$page.1.gz
    if [ ! -f "$man" ]; then
        fail "no manual page $page(1)"
        continue
    fi
    # What man itself says about the page, at the width of a terminal.
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$man" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man --warnings $page.1: $warnings"
    LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 -l "$man" 2>/dev/null | grep -q "^SYNOPSIS" ||
        fail "$page(1) renders no SYNOPSIS"
    lexgrog "$man" | grep -q ": \"$page - " || fail "lexgrog finds no name line in $page.1"
    zcat "$man" | grep -m1 '^\.TH ' | grep -qF "\"Zentrova $version\"" ||
        fail "$page(1) does not give the version $version in its .TH line"
    for section in BUGS COPYRIGHT; do
        LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 -l "$man" 2>/dev/null | grep -qx "$section" ||
            fail "$page(1) has no $section section"
    done
done
# The monitor's page tells what each column of its event log holds.
for column in time event port output seconds count detail; do
    LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 -l "$usr/share/man/man1/Dulcavel.1.gz" 2>/dev/null |
        grep -qx "       $column" || fail "Dulcavel(1) does not list the event log's $column column"
done

# --- Files and where they go ---------------------------------------------------------------

# The monitor's user service, where systemd looks for user units, naming the installed
# program.
unit=$usr/lib/systemd/user/dulcavel.service
if [ -f "$unit" ]; then
    grep -qxF "ExecStart=$prefix/bin/Dulcavel --headless --home-station" "$unit" ||
        fail "dulcavel.service does not start $prefix/bin/Dulcavel --headless --home-station"
else
    fail "no user service $prefix/lib/systemd/user/dulcavel.service"
fi

for program in Vornex Dulcavel zentrova-sim; do
    exe=$usr/bin/$program
    if ! [ -x "$exe" ] || ! file -b "$exe" | grep -q '^ELF'; then
        fail "$prefix/bin/$program is not an installed program"
        continue
    fi
    # Debian's hardening, as the release build asks for it: relocations read-only and bound
    # at start, a stack protector. (Fortified calls appear only where the compiler cannot
    # prove a call safe, so their absence proves nothing.)
    elf=$(readelf -lSdW --dyn-syms "$exe" 2>&1)
    grep -q GNU_RELRO <<<"$elf" || fail "$program is linked without relro"
    grep -Eq 'FLAGS.*BIND_NOW' <<<"$elf" || fail "$program is linked without bind-now"
    grep -q __stack_chk_fail <<<"$elf" || fail "$program is built without the stack protector"
    ! grep -q '\.comment' <<<"$elf" || fail "$program still carries a .comment section"
done

# The monitor looks for its sounds in a folder compiled in: it must be the one the package
# fills, or the installed monitor plays nothing.
sounds=$prefix/share/zentrova/sounds
# Qt keeps string literals in UTF-16, so look in both encodings. The whole output is read: a
# grep that stopped at the first match would end strings with SIGPIPE, and pipefail would
# take that for no match.
{ strings -a "$usr/bin/Dulcavel" && strings -a -el "$usr/bin/Dulcavel"; } 2>/dev/null |
    grep -xF "$sounds" >/dev/null ||
    fail "Dulcavel does not look for its sounds in $sounds, where the package puts them"
for wav in T1_Long.wav T6_Long.wav Alm.wav; do
    file -b "$root$sounds/$wav" 2>/dev/null | grep -q 'WAVE audio' ||
        fail "$sounds/$wav is not a wav file"
done

ls "$usr"/lib/udev/rules.d/*.rules >/dev/null 2>&1 &&
    grep -q 'ID_MM_DEVICE_IGNORE}="1"' "$usr"/lib/udev/rules.d/*.rules ||
    fail "no udev rule keeps ModemManager off the serial adapters in $prefix/lib/udev/rules.d"

# Nothing but what a user's machine needs: no test programs, static libraries or headers.
shipped="bin/(Vornex|Dulcavel|zentrova-sim)|lib/udev/rules.d/[^/]+\.rules"
shipped+="|lib/systemd/user/dulcavel\.service"
shipped+="|share/(applications|metainfo|icons/hicolor|mime/packages|zentrova/sounds|doc/zentrova)/.*"
shipped+="|share/man/man1/(Vornex|Dulcavel|zentrova-sim)\.1\.gz"
unexpected=$(cd "$root" && find . -type f | sed 's|^\./|/|' | grep -Ev "^$prefix/($shipped)$")
[ -z "$unexpected" ] || fail "the package holds files it should not: $(xargs <<<"$unexpected")"

desktop_key() {
    sed -n "s/^$2=//p" "$1" | head -n1
}

for app in org.zentrova.Vornex org.zentrova.Dulcavel; do
    desktop=$usr/share/applications/$app.desktop
    metainfo=$usr/share/metainfo/$app.metainfo.xml
    if [ ! -f "$desktop" ]; then
        fail "$app.desktop is not installed"
        continue
    fi
    # Hints are advice; a warning or error means a desktop may misread the entry. The one
    # key of version 1.5 of the format in use, SingleMainWindow, is older validators' only
    # complaint: they take it for an extension without its X- prefix.
    out=$(desktop-file-validate "$desktop" 2>&1 |
        grep -v 'contains key "SingleMainWindow" in group "Desktop Entry", but keys extending')
    if grep -Eq ': (error|warning):' <<<"$out"; then
        fail "desktop-file-validate $app.desktop: $out"
    fi
    [ "$app" != org.zentrova.Dulcavel ] || [ "$(desktop_key "$desktop" SingleMainWindow)" = true ] ||
        fail "$app.desktop does not say SingleMainWindow=true"
    program=$(desktop_key "$desktop" TryExec)
    [ -x "$usr/bin/$program" ] || fail "$app.desktop: TryExec '$program' is not installed"

    icon=$(desktop_key "$desktop" Icon)
    for size in 16 22 24 32 48 64 128 256; do
        png=$usr/share/icons/hicolor/${size}x$size/apps/$icon.png
        file -b "$png" 2>/dev/null | grep -q "^PNG image data, $size x $size," ||
            fail "$app: no ${size}x$size PNG icon '$icon'"
    done
    svg=$usr/share/icons/hicolor/scalable/apps/$icon.svg
    file -b "$svg" 2>/dev/null | grep -q 'SVG' || fail "$app: no scalable icon '$icon'"

    if [ ! -f "$metainfo" ]; then
        fail "$app.metainfo.xml is not installed"
        continue
    fi
    out=$(appstreamcli validate --no-net --strict "$metainfo" 2>&1) ||
        fail "appstreamcli validate $app.metainfo.xml: $out"
    grep -q "<launchable type=\"desktop-id\">$app.desktop</launchable>" "$metainfo" ||
        fail "$app.metainfo.xml does not launch $app.desktop"
    grep -q "<binary>$program</binary>" "$metainfo" ||
        fail "$app.metainfo.xml does not provide $program"
    for released in $changelog_versions; do
        grep -q "<release version=\"$released\"" "$metainfo" ||
            fail "$app.metainfo.xml has no release $released, which the changelog has"
    done
    grep -qF "<url type=\"homepage\">$homepage</url>" "$metainfo" ||
        fail "$app.metainfo.xml does not give the package's Homepage $homepage"
    grep -Eq "<image type=\"source\">https://.+\.png</image>" "$metainfo" ||
        fail "$app.metainfo.xml shows no screenshot"
done

# The settings files' type: known to the MIME database by name and by content, and the one
# the setup tool's entry opens.
mimexml=$usr/share/mime/packages/org.zentrova.Vornex.xml
mimetype=$(desktop_key "$usr/share/applications/org.zentrova.Vornex.desktop" MimeType)
mimetype=${mimetype%%;*}
if [ ! -f "$mimexml" ]; then
    fail "the settings files' MIME type is not installed in $prefix/share/mime/packages"
elif [ "$mimetype" != application/x-zentrova-settings ]; then
    fail "org.zentrova.Vornex.desktop opens '$mimetype', not application/x-zentrova-settings"
else
    mkdir -p "$scratch/mime/packages"
    cp "$mimexml" "$scratch/mime/packages/"
    out=$(xmllint --noout "$mimexml" 2>&1) || fail "xmllint $mimexml: $out"
    out=$(update-mime-database "$scratch/mime" 2>&1) || fail "update-mime-database: $out"
    grep -qx "$mimetype:\*\.zts" "$scratch/mime/globs" ||
        fail "the MIME database does not give *.zts the type $mimetype"
    grep -q "$mimetype" "$scratch/mime/magic" ||
        fail "the MIME database does not know a settings file by its first line"
fi

# --- The unpacked programs against the unpacked emulator -----------------------------------

# Nothing of a desktop session the test may run in: no display, no session bus.
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
export QT_QPA_PLATFORM=offscreen
export HOME=$scratch/home
export PATH=$usr/bin:$PATH
export XDG_RUNTIME_DIR=$scratch/runtime
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
station=$HOME/station
mkdir -p "$station"
trace=$scratch/trace.txt

"$usr/bin/zentrova-sim" --link "$station/COM1" --trace "$trace" >"$scratch/sim.log" 2>&1 &
sim=$!
started+=("$sim")
for _ in $(seq 100); do
    [ -L "$station/COM1" ] && break
    kill -0 "$sim" 2>/dev/null || break
    sleep 0.1
done
[ -L "$station/COM1" ] || {
    cat "$scratch/sim.log" >&2
    give_up "the unpacked zentrova-sim made no COM1 link"
}
pty=$(readlink -f "$station/COM1")

# True while the process runs; one that ended but was not yet reaped (the launcher's
# children are not ours to wait for) shows as a zombie.
alive() {
    local state
    state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1)
    [ -n "$state" ] && [ "$state" != Z ]
}

# Starts a program as a desktop menu does, through GLib's launcher reading the installed
# entry, from the root folder, where a menu's launcher may well stand, with the home folder
# $HOME. The program is found by its executable, which lies in this test's scratch folder
# alone. Sets $pid.
launch() {
    local desktop=$usr/share/applications/$1.desktop program=$2 exe candidate
    shift 2
    exe=$(readlink -f "$usr/bin/$program")
    # A program left in / would find no COM1 there and take the machine's own port: start
    # only an entry that moves its program into the home folder's station first.
    if ! grep -Eq "^Exec=$program --home-station( %f)?\$" "$desktop"; then
        fail "$1.desktop does not start $program with --home-station"
        return 1
    fi
    if ! (cd / && exec gio launch "$desktop" "$@") >"$scratch/$program.log" 2>&1; then
        return 1
    fi
    pid=
    for _ in $(seq 100); do
        for candidate in /proc/[0-9]*; do
            if [ "$(readlink "$candidate/exe" 2>/dev/null)" = "$exe" ]; then
                pid=${candidate#/proc/}
                started+=("$pid")
                return 0
            fi
        done
        sleep 0.1
    done
    return 1
}

# A program that ends by itself, with an error or not, has failed: these run until closed.
still_running() {
    if ! alive "$pid"; then
        fail "$1 ended by itself; its output: $(cat "$scratch/$1.log")"
        return 1
    fi
}

# Ends the program as a session's end would, with SIGTERM, and waits for it to go.
stop() {
    kill "$pid" 2>/dev/null
    for _ in $(seq 100); do
        alive "$pid" || return 0
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null
    fail "$1 did not end when told to"
    return 1
}

# The monitor holds the port from its start and polls at once. Run from its menu entry
# with the home folder $1, it must work in $2: its COM1 is the emulator, and its options file
# is written there, never in the launcher's folder.
monitor_from_menu() {
    local home=$1 expected=$2 cwd answered seen
    seen=$(wc -l <"$trace")
    if ! HOME=$home launch org.zentrova.Dulcavel Dulcavel; then
        fail "Dulcavel did not start from its menu entry: $(cat "$scratch/Dulcavel.log")"
        return
    fi
    cwd=$(readlink "/proc/$pid/cwd")
    [ "$cwd" = "$expected" ] || fail "Dulcavel from its menu entry runs in $cwd, not $expected"
    answered=0
    for _ in $(seq 150); do
        alive "$pid" || break
        # A poll from the monitor, and the box's report after it.
        if tail -n "+$((seen + 1))" "$trace" | sed -n '/ > .*"M/,$p' | grep -q ' < '; then
            answered=1
            break
        fi
        sleep 0.1
    done
    if ls -l "/proc/$pid/fd" 2>/dev/null | grep -q -- "-> $pty\$"; then
        echo "Dulcavel in $expected holds the emulator's port $pty"
    else
        fail "Dulcavel in $expected does not hold the emulator's port $pty open"
    fi
    if [ $answered -eq 1 ]; then
        echo "Dulcavel in $expected polls the emulator and gets its reports"
    else
        fail "Dulcavel in $expected did not poll the emulator, or got no report back"
    fi
    sleep 1
    # Told to end, the monitor closes as through its close box: it keeps its options.
    if still_running Dulcavel && stop Dulcavel; then
        [ -s "$expected/Dulcavel.cfg" ] || fail "Dulcavel kept no options in $expected"
    fi
}

root_had_options=0
[ -e /Dulcavel.cfg ] && root_had_options=1
# With ~/station: the station folder.
monitor_from_menu "$HOME" "$station"
# Without it: the home folder, here one whose COM1 is the same emulator.
bare_home=$scratch/bare-home
mkdir -p "$bare_home"
ln -s "$pty" "$bare_home/COM1"
monitor_from_menu "$bare_home" "$bare_home"
if [ $root_had_options -eq 0 ] && [ -e /Dulcavel.cfg ]; then
    fail "Dulcavel wrote /Dulcavel.cfg"
    rm -f /Dulcavel.cfg
fi

# The setup tool opens the port only for a transfer; started, it must stay up and idle.
if launch org.zentrova.Vornex Vornex; then
    cwd=$(readlink "/proc/$pid/cwd")
    [ "$cwd" = "$station" ] || fail "Vornex from its menu entry runs in $cwd, not ~/station"
    sleep 3
    still_running Vornex && echo "Vornex runs" && stop Vornex
else
    fail "Vornex did not start from its menu entry: $(cat "$scratch/Vornex.log")"
fi

# A double-click on a settings file: the entry hands the file, whole, to the setup tool.
settings_file="$scratch/settings of the mast.zts"
printf '%s\n' 'Zentrova TR Sequencer settings, version 1' \
    'Image = 00080808080808080808082001000705' 'Checksum = 5F' >"$settings_file"
if launch org.zentrova.Vornex Vornex "$settings_file"; then
    tr '\0' '\n' <"/proc/$pid/cmdline" | grep -qxF "$settings_file" ||
        fail "Vornex from its entry did not get the file: $(tr '\0' ' ' <"/proc/$pid/cmdline")"
    sleep 2
    still_running Vornex && echo "Vornex opens a settings file from its entry" && stop Vornex
else
    fail "Vornex did not start with a settings file: $(cat "$scratch/Vornex.log")"
fi

# On X11 a dock ties a window to its entry by the window's class, which the entry names in
# StartupWMClass. The setup tool opens no port at start, so it can show its window on a
# virtual screen of its own.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
started+=("$!")
for _ in $(seq 100); do
    [ -s "$scratch/display" ] && break
    sleep 0.1
done
if [ -s "$scratch/display" ]; then
    x11=:$(cat "$scratch/display")
    wanted=$(desktop_key "$usr/share/applications/org.zentrova.Vornex.desktop" StartupWMClass)
    (cd "$station" && DISPLAY=$x11 QT_QPA_PLATFORM=xcb exec "$usr/bin/Vornex") \
        >"$scratch/Vornex-x11.log" 2>&1 &
    x11_vornex=$!
    started+=("$x11_vornex")
    class=
    for _ in $(seq 100); do
        for window in $(DISPLAY=$x11 xdotool search --pid "$x11_vornex" 2>/dev/null); do
            class=$(DISPLAY=$x11 xprop -id "$window" WM_CLASS 2>/dev/null |
                sed -n 's/^WM_CLASS(STRING) = "[^"]*", "\([^"]*\)"$/\1/p')
            [ -n "$class" ] && break 2
        done
        sleep 0.1
    done
    [ -n "$wanted" ] && [ "$class" = "$wanted" ] ||
        fail "Vornex's window has the class '$class', its entry's StartupWMClass is '$wanted'"
    kill "$x11_vornex" 2>/dev/null
else
    fail "Xvfb did not start: $(cat "$scratch/xvfb.log")"
fi

kill -0 "$sim" 2>/dev/null ||
    fail "zentrova-sim ended while the programs ran: $(cat "$scratch/sim.log")"

if [ $failed -ne 0 ]; then
    echo "The installed package failed the checks above." >&2
    exit 1
fi
echo "The installed package passed."
