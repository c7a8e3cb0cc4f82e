#!/bin/sh
# Makes a demo program folder: ZR7700S and libskarn.so from a build (copied again on each run),
# the simulated fiscal module as the PPEKK with its storage in "PPEKK/fmsim.state", the folder
# listener on "in" (files R*.txt), the TCP bill server open to 127.0.0.1 only, and the sample bills
# of "samples" (copied again on each run).
# Files a user may have changed ("config.ini", "qorvcfg.ini", "PPEKK/EKasaPPEKK.sh") are written
# only when missing; an existing "config.ini" gets only its intake path and prefix and its TCP peer
# filter brought to the form the configuration dialog writes, an existing "qorvcfg.ini" only the PPEKK's
# start-up delay of an earlier demo.sh (300 ms) raised, and a "PPEKK/EKasaPPEKK.sh" still as an
# earlier demo.sh wrote it is written anew.
#   sh scripts/demo.sh <demo folder> <build folder> [PPEKK port]
set -eu
if [ $# -lt 2 ]; then
    echo "usage: sh scripts/demo.sh <demo folder> <build folder> [PPEKK port]" >&2
    exit 2
fi
demo=$1
build=$2
port=${3:-30077}
case $port in
    '' | *[!0-9]*) echo "demo.sh: the port must be a number" >&2; exit 2 ;;
esac

# "config.ini" is read as Windows-1250 and names the demo folder: a path it cannot hold is refused
# before anything is made.
cp1250() {
    printf '%s' "$1" | iconv -f UTF-8 -t CP1250 2>/dev/null
}
case $demo in
    /*) named=$demo ;;
    *) named=$(pwd)/$demo ;;
esac
if ! cp1250 "$named" > /dev/null; then
    echo "demo.sh: the folder '$named' has a character that Windows-1250 cannot hold, and the program reads" \
         "its settings in Windows-1250: choose a folder whose path has none" >&2
    exit 2
fi

# The program folder, PPEKK/ and Sales/ are written by the program's user alone, whatever the umask:
# the program runs the PPEKK's start script only from a folder no other account may write, and keeps
# its records and sales there. What this script makes is not writable by the group either.
private_umask=$(printf '%04o' $(( $(umask) | 022 )))
umask "$private_umask"
mkdir -p "$demo/in" "$demo/PPEKK" "$demo/Sales" "$demo/samples"
chmod go-w "$demo" "$demo/PPEKK" "$demo/Sales"
demo=$(cd "$demo" && pwd)
build=$(cd "$build" && pwd)
source=$(cd "$(dirname "$0")/.." && pwd)
fmsim="$build/tools/fmsim/fmsim"
for file in "$build/app/ZR7700S" "$fmsim"; do
    [ -x "$file" ] || { echo "demo.sh: $file is missing; build first" >&2; exit 1; }
done

# Each file is copied under a temporary name and renamed into place: a copy of the program still
# running from this folder keeps the files it has loaded.
place() {
    cp -fP "$1" "$demo/.$2.new" && mv -f "$demo/.$2.new" "$demo/$2"
}
place "$build/app/ZR7700S" ZR7700S
place "$build/app/SK.lang" SK.lang
place "$build/app/EN.lang" EN.lang
for file in "$build"/skarn/libskarn.so*; do
    place "$file" "$(basename "$file")"
done

# A text in single quotes for a shell script: each ' becomes '\''.
quote() {
    printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"
}

umask 077
if [ ! -e "$demo/config.ini" ]; then
    folder=$(cp1250 "$demo") || { echo "demo.sh: '$demo' cannot be written in Windows-1250" >&2; exit 2; }
    printf '%s\r\n' \
        '[LISTENER]' 'type=0' 'prefix=R' 'interval=200' 'tcpFiltering=1' \
        '[LISTENER:TCP_PEERS]' 'Address0=127.0.0.1' 'Allowed0=1' \
        '[PATHS]' "inputPath=$folder/in/R*.txt" "infoPath=$folder" "outPath=$folder/zurnal.txt" \
        > "$demo/config.ini"
else
    # An input path without '*' beside a prefix becomes <folder>/<prefix>*<extension> (the same files);
    # with no peer listed, the filter is turned on with 127.0.0.1 allowed. Everything else stays.
    migrate=$(cat <<'AWK'
function clean(line) { sub(/\r$/, "", line); return line }
function key(line) { line = clean(line); sub(/=.*/, "", line); gsub(/^[ \t]+|[ \t]+$/, "", line); return line }
function value(line) { line = clean(line); sub(/^[^=]*=/, "", line); return line }
function header(line) { line = clean(line); gsub(/^[ \t]+|[ \t]+$/, "", line); return line ~ /^\[/ ? line : "" }
function leave() {
    if (section == "[LISTENER]" && openPeers && !filterSeen) printf "tcpFiltering=1%s", eol
    if (section == "[LISTENER:TCP_PEERS]" && openPeers) printf "Address0=127.0.0.1%sAllowed0=1%s", eol, eol
}
FNR == NR {
    if (FNR == 1) eol = /\r$/ ? "\r\n" : "\n"
    if (header($0) != "") { section = header($0); if (section == "[LISTENER:TCP_PEERS]") peersSection = 1; next }
    if (section == "[LISTENER]" && key($0) == "prefix") prefix = value($0)
    if (section == "[LISTENER:TCP_PEERS]" && key($0) == "Address0" && value($0) != "") peers = 1
    next
}
FNR == 1 { section = ""; openPeers = !peers; if (eol == "") eol = "\r\n" }
header($0) != "" { leave(); section = header($0); filterSeen = 0; print; next }
section == "[LISTENER]" && key($0) == "tcpFiltering" && openPeers { printf "tcpFiltering=1%s", eol; filterSeen = 1; next }
section == "[LISTENER]" && key($0) == "tcpFiltering" { filterSeen = 1 }
section == "[LISTENER:TCP_PEERS]" && openPeers && (key($0) ~ /^(Address|Allowed)/) { next }
section == "[PATHS]" && key($0) == "inputPath" && prefix != "" {
    path = value($0); slash = match(path, /\/[^\/]*$/)
    name = slash ? substr(path, slash + 1) : path
    if (index(name, "*") == 0) {
        extension = match(name, /\.[^.]*$/) ? substr(name, RSTART) : ""
        printf "inputPath=%s%s*%s%s", slash ? substr(path, 1, slash) : "", prefix, extension, eol
        next
    }
}
{ print }
END {
    leave()
    if (openPeers && !peersSection) printf "[LISTENER:TCP_PEERS]%sAddress0=127.0.0.1%sAllowed0=1%s", eol, eol, eol
}
AWK
)
    awk "$migrate" "$demo/config.ini" "$demo/config.ini" > "$demo/config.ini.new"
    mv -f "$demo/config.ini.new" "$demo/config.ini"
fi
# The PPEKK gets five seconds to come up: on a loaded machine 300 ms (what an earlier demo.sh wrote,
# brought to five seconds here) was sometimes too short, and intake then waited for a switch-on.
if [ ! -e "$demo/qorvcfg.ini" ]; then
    printf '%s\r\n' \
        '[GENERAL]' 'configured=1' \
        '[TCP]' "host=127.0.0.1:$port" 'localhost=1' 'connTimeout=3000' 'readTimeout=5000' \
        '[PPEKK]' 'startupDelay=5000' \
        > "$demo/qorvcfg.ini"
elif grep -q '^startupDelay=300'"$(printf '\r')"'\{0,1\}$' "$demo/qorvcfg.ini"; then
    sed 's/^startupDelay=300\(\r\{0,1\}\)$/startupDelay=5000\1/' "$demo/qorvcfg.ini" > "$demo/qorvcfg.ini.new"
    mv -f "$demo/qorvcfg.ini.new" "$demo/qorvcfg.ini"
fi
umask "$private_umask"
# The PPEKK start script; "old" gives it as demo.sh wrote it before fmsim kept a state file.
# Slot 2 (the card tender, ESC P 2) is named, in Windows-1250, so a card payment prints a name.
ppekk_script() {
    # exec keeps the recorded process group fmsim's own, so the adapter's stop finds it.
    echo '#!/bin/sh'
    if [ "$1" = old ]; then
        echo "exec $(quote "$fmsim") --port $port \\"
    else
        echo "exec $(quote "$fmsim") --port $port --state $(quote "$demo/PPEKK/fmsim.state") \\"
    fi
    echo "    --var 'F11=0;1;0;0;0;{receiptState};0;121' \\"
    echo "    --var 'B11=0;E;2.3;0;0;0;1000000;999000;0;0;0;0' \\"
    echo "    --var 'F92=0;0;0;0;1;0;0' \\"
    if [ "$1" = old ]; then
        echo "    --var 'B31=0;31122099'"
    else
        echo "    --var 'B31=0;31122099' \\"
        printf "    --var 'E72=0;Platobn\341 karta'\n"
    fi
}
if [ ! -e "$demo/PPEKK/EKasaPPEKK.sh" ] || ppekk_script old | cmp -s - "$demo/PPEKK/EKasaPPEKK.sh"; then
    ppekk_script new > "$demo/PPEKK/EKasaPPEKK.sh"
fi
chmod 0755 "$demo/PPEKK/EKasaPPEKK.sh"

# One sample bill of each kind (Windows-1250 text, CR LF lines; docs/bills.md describes them).
cp -f "$source"/samples/*.txt "$demo/samples/"
