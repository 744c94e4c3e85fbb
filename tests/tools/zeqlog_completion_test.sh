#!/usr/bin/env bash
# zeqlog's bash completion, driven as bash drives it on Tab.
#   zeqlog_completion_test.sh ZEQLOG COMPLETION_FILE
# Exit status 77 (skipped) where bash-completion is not installed.
set -uo pipefail
# As a user runs it: found on the PATH.
PATH=$(dirname "$1"):$PATH
completion=$2
framework=/usr/share/bash-completion/bash_completion
[ -r "$framework" ] || { echo "skipped: bash-completion is not installed (scripts/setup.sh installs it)"; exit 77; }
# shellcheck source=/dev/null
source "$framework"
# shellcheck source=/dev/null
source "$completion"

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/Logs"
touch "$dir/a_202501.zeqlog" "$dir/notes.txt"
cd "$dir" || exit 1

failures=0
# The completions of LINE (up to its end), sorted, on one line.
completions()
{
    local line=$1
    COMP_LINE=$line
    COMP_POINT=${#line}
    read -r -a COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _zeqlog
    printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | tr '\n' ' '
}

# expect "LINE" "WORD..." : the completions of LINE are exactly WORD...
expect()
{
    local line=$1 got want
    shift
    got=$(completions "$line")
    want=$(printf '%s\n' "$@" | sed '/^$/d' | sort | tr '\n' ' ')
    if [ "$got" != "$want" ]; then
        echo "FAILED: '$line': got [$got], want [$want]"
        failures=$((failures + 1))
    fi
}

# Commands come from zeqlog's help, so that a new one is offered as well.
offered=$(completions "zeqlog ")
for command in tree sessions export follow; do
    if [[ " $offered" != *" $command "* ]]; then
        echo "FAILED: 'zeqlog ': $command is not offered: [$offered]"
        failures=$((failures + 1))
    fi
done
expect "zeqlog se" sessions
expect "zeqlog --v" --version
expect "zeqlog tree --j" --json
expect "zeqlog export --f" --format
expect "zeqlog export --j"
expect "zeqlog follow --i" --interval
expect "zeqlog sessions --s" --since --session
expect "zeqlog export --format " csv jsonl
expect "zeqlog tree --type err" error
expect "zeqlog tree --type error,ex" error,exception
expect "zeqlog tree --type=w" warning
expect "zeqlog tree --since "
expect "zeqlog --type error tr" tree
expect "zeqlog tree " a_202501.zeqlog Logs
expect "zeqlog tree --json --type error " a_202501.zeqlog Logs
expect "zeqlog tree -- --j"

[ "$failures" -eq 0 ] || exit 1
echo "zeqlog completion: all cases passed"
