#!/usr/bin/env bash
# Every C++ source, header, test and benchmark the repository tracks reads as
# .clang-format lays it out. Lists the files that drift and the command that
# mends them. Skips (exit code 77) without clang-format or outside a checkout.
#
# Usage: format_test.sh SOURCE_DIR
set -u
cd "$1" || exit 1
command -v clang-format >/dev/null || { echo "clang-format is not installed"; exit 77; }
git rev-parse --is-inside-work-tree >/dev/null 2>&1 || { echo "not a git checkout"; exit 77; }

mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
# One run over every file; each drifting line is reported as "FILE:LINE:COL: ...".
mapfile -t drift < <(clang-format --dry-run "${files[@]}" 2>&1 | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: .*code should be clang-formatted.*/\1/p' | sort -u)
if [ ${#drift[@]} -ne 0 ]; then
  echo "These files drift from .clang-format:"
  printf '  %s\n' "${drift[@]}"
  echo "Mend them with: clang-format -i ${drift[*]}"
  exit 1
fi
echo "${#files[@]} files read as .clang-format lays them out"
