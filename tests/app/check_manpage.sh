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
# groff's own warnings, all of them, on the page as written (man drops some).
LC_ALL=C.UTF-8 groff -ww -man -Tutf8 -z "$page" 2>"$work/groff.txt" || fail "groff failed: $(cat "$work/groff.txt")"
[ ! -s "$work/groff.txt" ] || fail "groff -ww warnings: $(cat "$work/groff.txt")"
! grep -q $'\f' "$page" || fail "the page holds a form-feed byte (a \\f that lost its backslash)"

# The FILES section as a reader sees it: each file with its text, the
# service's program named with its option in words, no stray letters.
# Justified lines carry double blanks: squeezed, the words are what count.
sed -n '/^FILES$/,/^[A-Z]/p' "$work/page.txt" | tr -s ' ' >"$work/files.txt"
grep -qF 'The program --service becomes: the station without a window' "$work/files.txt" ||
  fail "FILES does not render the --service line: $(grep -F 'The program' "$work/files.txt")"
! grep -qE 'B--|--[a-z]+R ' "$work/files.txt" || fail "FILES shows font letters: $(grep -E 'B--|--[a-z]+R ' "$work/files.txt")"
for text in Marlo.ini Window.ini Week.sch talvoris.log talvoris-service default.target.wants; do
  grep -qF "$text" "$work/files.txt" || fail "FILES does not mention $text"
done

for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES "BUS INTERFACE"; do
  grep -qx "$section" "$work/page.txt" || fail "no section $section"
done
for text in Marlo.ini Window.ini Week.sch Monday.sch Sunday.sch talvoris.log net.veltrona.Talvoris /Talvoris \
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

for expected in --help --version --autostart --device --discover --reload; do
  grep -qx -- "$expected" "$work/help-options" || fail "--help does not list $expected"
done
if ! diff -u "$work/help-options" "$work/page-options"; then
  fail "the manual page's OPTIONS differ from --help (above: - only in --help, + only in the page)"
fi
echo "manual page lists the same $(wc -l <"$work/help-options") option names as --help:" \
  $(cat "$work/help-options")
