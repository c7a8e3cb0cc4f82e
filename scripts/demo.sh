#!/bin/sh
# Makes a demo program folder: ZR7700S and libskarn.so from a build (copied again on each run),
# the simulated fiscal module as the PPEKK, the folder listener on "in", and sample bills.
# Files a user may have changed ("config.ini", "qorvcfg.ini", "PPEKK/EKasaPPEKK.sh") are written
# only when missing.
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

mkdir -p "$demo/in" "$demo/PPEKK" "$demo/samples"
demo=$(cd "$demo" && pwd)
build=$(cd "$build" && pwd)
fmsim="$build/tools/fmsim/fmsim"
for file in "$build/app/ZR7700S" "$fmsim"; do
    [ -x "$file" ] || { echo "demo.sh: $file is missing; build first" >&2; exit 1; }
done

cp -f "$build/app/ZR7700S" "$demo/ZR7700S"
cp -f "$build/app/SK.lang" "$build/app/EN.lang" "$demo/"
cp -fP "$build"/skarn/libskarn.so* "$demo/"

# A text in single quotes for a shell script: each ' becomes '\''.
quote() {
    printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"
}

umask 077
if [ ! -e "$demo/config.ini" ]; then
    printf '%s\r\n' \
        '[LISTENER]' 'type=0' 'prefix=R' 'interval=200' \
        '[PATHS]' "inputPath=$demo/in/bill.txt" "infoPath=$demo" "outPath=$demo/zurnal.txt" \
        > "$demo/config.ini"
fi
if [ ! -e "$demo/qorvcfg.ini" ]; then
    printf '%s\r\n' \
        '[GENERAL]' 'configured=1' \
        '[TCP]' "host=127.0.0.1:$port" 'localhost=1' 'connTimeout=3000' 'readTimeout=5000' \
        '[PPEKK]' 'startupDelay=300' \
        > "$demo/qorvcfg.ini"
fi
umask 022
if [ ! -e "$demo/PPEKK/EKasaPPEKK.sh" ]; then
    # exec keeps the recorded process group fmsim's own, so the adapter's stop finds it.
    {
        echo '#!/bin/sh'
        echo "exec $(quote "$fmsim") --port $port \\"
        echo "    --var 'F11=0;1;0;0;0;{receiptState};0;121' \\"
        echo "    --var 'B11=0;E;2.3;0;0;0;1000000;999000;0;0;0;0' \\"
        echo "    --var 'F92=0;0;0;0;1;0;0' \\"
        echo "    --var 'B31=0;31122099'"
    } > "$demo/PPEKK/EKasaPPEKK.sh"
fi
chmod 0755 "$demo/PPEKK/EKasaPPEKK.sh"

# A sale of one item and the query of the last bill's result (Windows-1250 text, CR LF lines).
printf '\033b^DRohlik^k^Q1^k^J1.20^k\0331NNN 1.20\r\n\033k1.20\r\n\033e' > "$demo/samples/receipt.txt"
printf '\033!I\033e' > "$demo/samples/status.txt"
