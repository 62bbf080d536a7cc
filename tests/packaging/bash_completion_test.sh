#!/usr/bin/env bash
# bash_completion_test.sh COMPLETION: what the zal-flash completion offers for a table of
# command lines, with a zal-flash whose --list answers and one whose --list fails.
set -uo pipefail
completion=$1
source /usr/share/bash-completion/bash_completion
source "$completion"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/images" "$work/images/older"
touch "$work/images/"{new.zal,old.chy,notes.txt,scenario.ini,field.jsonl}
cat >"$work/listing" <<'STUB'
#!/bin/sh
[ "$1" = --list ] || exit 2
echo "DEVICE               TYPE     SERIAL    DESCRIPTION"
echo "ftdi:FT4X2Z1         FT232R   FT4X2Z1   USB Serial Converter"
echo "ftdi:@1-2.3          FT232R   -         no serial number"
echo "serial:/dev/ttyUSB7  tty"
STUB
printf '#!/bin/sh\necho "zal-flash: unknown option $1" >&2\nexit 2\n' >"$work/failing"
chmod +x "$work/listing" "$work/failing"

failures=0
# check PROGRAM EXPECTED ABSENT LINE: completes at the end of the command line LINE, split into
# words the way bash splits it (a colon or an equals sign is a word of its own), and wants every
# one of EXPECTED and none of ABSENT offered.
check() {
    local program=$1 expected=$2 absent=$3 line=$4 part
    local -a parts
    COMP_WORDS=("$work/$program")
    read -ra parts <<<"$line"
    [[ -z $line || $line == *" " ]] && parts+=("")
    for part in "${parts[@]}"; do
        [[ -z $part ]] && COMP_WORDS+=("")
        while [[ -n $part ]]; do
            if [[ $part == [:=]* ]]; then
                COMP_WORDS+=("${part:0:1}")
                part=${part:1}
            else
                COMP_WORDS+=("${part%%[:=]*}")
                part=${part#"${part%%[:=]*}"}
            fi
        done
    done
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$work/$program $line"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _zal_flash
    local offered=" ${COMPREPLY[*]} " word
    for word in $expected; do
        [[ $offered == *" $word "* ]] || { echo "FAIL: '$line' ($program) lacks '$word': [$offered]"; ((failures++)); }
    done
    for word in $absent; do
        [[ $offered != *" $word "* ]] || { echo "FAIL: '$line' ($program) offers '$word': [$offered]"; ((failures++)); }
    done
}

cd "$work/images"
#     program  expected                                           absent                 line
check listing  "--device --trace --json --history --no-history --applcode --yes --list --info --show-history --station --sync-history --hash-access-code --help --version" "" "--"
check listing  "--device"                                         "--trace"              "--de"
check listing  "ftdi:FT4X2Z1 ftdi:@1-2.3 serial:/dev/ttyUSB7 sim" "DEVICE ftdi"          "--device "
check failing  "ftdi sim"                                         "ftdi:FT4X2Z1 DEVICE"  "--device "
check listing  "FT4X2Z1"                                          "@1-2.3 sim"           "--device ftdi:FT"
check listing  "sim serial:/dev/ttyUSB7"                          "--device new.zal"     "--device="
check listing  "notes.txt"                                        "--json"               "--history=no"
check listing  "scenario.ini"                                     "new.zal"              "--device sim:sc"
check listing  "field.jsonl"                                      "new.zal scenario.ini" "--device replay:fi"
check listing  "new.zal old.chy older"                            "notes.txt scenario.ini" " "
check listing  "new.zal old.chy older"                            "notes.txt"            "--device sim "
check listing  "notes.txt new.zal"                                ""                     "--trace "
check listing  "old.chy older"                                    "new.zal notes.txt"    "ol"

if ((failures)); then
    echo "$failures failed"
    exit 1
fi
echo "bash completion: all cases passed"
