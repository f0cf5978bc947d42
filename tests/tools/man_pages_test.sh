#!/usr/bin/env bash
# man_pages_test.sh <koxctl> <kox-sim> <dir of koxctl.1 and kox-sim.1>
# The manual pages and the programs' help texts name the same subcommands and
# options; groff formats the pages without a warning.
set -euo pipefail
koxctl=$1 sim=$2 man=$3
status=0

# The page's source with troff's escapes undone, as words can be found in it.
# (No `grep -q` on a pipe: under pipefail the writer's SIGPIPE fails it.)
plain() { sed -e '/^\.\\"/d' -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' "$1"; }
options() { grep -o -- '--[a-z][a-z-]*[a-z]' | sort -u; }

compare() { # <what> <help text file> <page>
  local what=$1 help=$2 page=$3
  for option in $(options <"$help"); do
    plain "$page" | grep -- "$option" >/dev/null || { echo "$page lacks $option of $what"; status=1; }
  done
  for option in $(plain "$page" | options); do
    grep -- "$option" "$help" >/dev/null || { echo "$page names $option, which $what does not know"; status=1; }
  done
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$koxctl" --help >"$work/koxctl"
subcommands=$(sed -n '/^Subcommands:/,/^$/p' "$work/koxctl" | awk 'NF > 1 {print $1}')
for sub in $subcommands; do
  "$koxctl" help "$sub" >>"$work/koxctl"
  plain "$man/koxctl.1" | grep -E "^\.B $sub( |$)" >/dev/null ||
    { echo "koxctl.1 does not describe the subcommand $sub"; status=1; }
done
echo "--version --help" >>"$work/koxctl"
compare "koxctl" "$work/koxctl" "$man/koxctl.1"

"$sim" --help >"$work/sim" 2>&1 || true
compare "kox-sim --help" "$work/sim" "$man/kox-sim.1"

for page in "$man/koxctl.1" "$man/kox-sim.1"; do
  warnings=$(groff -man -ww -z "$page" 2>&1)
  [ -z "$warnings" ] || { echo "groff warns on $page: $warnings"; status=1; }
done
[ $status -eq 0 ] && echo "manual pages and help texts agree"
exit $status
