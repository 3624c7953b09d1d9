#!/usr/bin/env bash
# The manual page renders without a complaint from man or groff, has the
# sections a reader looks for, and lists exactly the options that the
# program's --help prints, so the two cannot drift apart.
#
#   check_manpage.sh PROGRAM MANPAGE
set -euo pipefail
program="$1"
page="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

[ -f "$page" ] || fail "no manual page at $page (help2man missing when the build was configured?)"
command -v man >/dev/null || fail "man is not installed (bash scripts/deps.sh installs man-db)"

MANWIDTH=100 LC_ALL=C.UTF-8 man --warnings -l "$page" >"$work/page.txt" 2>"$work/warnings.txt" ||
  fail "man -l failed: $(cat "$work/warnings.txt")"
[ ! -s "$work/warnings.txt" ] || fail "man/groff warnings: $(cat "$work/warnings.txt")"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES "BUS INTERFACE"; do
  grep -qx "$section" "$work/page.txt" || fail "no section $section"
done
for text in Marlo.ini Week.sch Monday.sch Sunday.sch talvoris.log net.veltrona.Talvoris /Talvoris \
  WM_SET_PROCESOR_PROGRAM; do
  grep -qF "$text" "$work/page.txt" || fail "the page does not mention $text"
done

# An option line names its options before the first run of two spaces: in
# --help after two spaces of indent, in the page after seven.
optionNames() { sed -E 's/  .*//' | grep -oE -- '(^|[ ,])-{1,2}[A-Za-z][A-Za-z0-9-]*' | tr -d ' ,' | sort -u; }

env -u DISPLAY -u WAYLAND_DISPLAY "$program" --help >"$work/help.txt" || fail "$program --help failed"
grep -E '^  -' "$work/help.txt" | sed -E 's/^  //' | optionNames >"$work/help-options"
sed -n '/^OPTIONS$/,/^[A-Z]/p' "$work/page.txt" | grep -E '^       -' | sed -E 's/^       //' |
  optionNames >"$work/page-options"

for expected in --help --version --autostart; do
  grep -qx -- "$expected" "$work/help-options" || fail "--help does not list $expected"
done
if ! diff -u "$work/help-options" "$work/page-options"; then
  fail "the manual page's OPTIONS differ from --help (above: - only in --help, + only in the page)"
fi
echo "manual page lists the same $(wc -l <"$work/help-options") option names as --help:" \
  $(cat "$work/help-options")
