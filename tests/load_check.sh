#!/usr/bin/env bash
# Runs list mode over 100 and over 10,000 entries (a few small pictures named over and
# over) and checks that both finish, that peak resident memory differs by less than
# 1 MiB, and that the long run never holds more than a handful of files open: a long
# batch must cost no more memory and no more descriptors than a short one.
# Usage: tests/load_check.sh PROGRAM
set -euo pipefail
program=$(realpath "$1")
samples=$(cd "$(dirname "$0")/../samples" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

for name in a b c; do cp "$samples/sample.bmp" "$name.bmp"; done
# The closing line of a complete run, as a one-entry list ends; the texts themselves are
# the other tests' to check.
echo a.bmp > list.1
"$program" -l list.1 10 20 10 5 > out.1
finished=$(tail -n 1 out.1 | od -An -tx1)

peak_kib() {
  local entries=$1
  local names=(a.bmp b.bmp c.bmp)
  {
    echo "# $entries entries"
    for ((i = 0; i < entries; i++)); do echo "${names[i % 3]}"; done
  } > "list.$entries"
  /usr/bin/time -f %M -o "rss.$entries" "$program" -l "list.$entries" 10 20 10 5 > "out.$entries"
  local last
  last=$(tail -n 1 "out.$entries" | od -An -tx1)
  [ "$last" = "$finished" ] || { echo "list of $entries entries did not finish" >&2; exit 1; }
  cat "rss.$entries"
}

small=$(peak_kib 100)
large=$(peak_kib 10000)

# Descriptors: the standard three, the list, a picture and its output, the four pictures
# asked for ahead at most, and on a machine of several processors the crops made ahead
# (small crops such as these: each a nameless output until it is placed, at most 16, two
# for each of at most 8 workers, and a picture for each being made, at most 8): 34 in
# all, however long the list. Sampled while the long list runs.
most_allowed=$((3 + 1 + 2 + 4 + 16 + 8))
most_open=0
"$program" -l list.10000 10 20 10 5 > /dev/null &
running=$!
while kill -0 "$running" 2>/dev/null; do
  # The run may end while it is looked at: then ls fails, and nothing is counted.
  now=$(ls "/proc/$running/fd" 2>/dev/null | wc -l) || now=0
  (( now > most_open )) && most_open=$now
done
wait "$running"
echo "at most $most_open files open at once over 10,000 entries"
if (( most_open > most_allowed )); then
  echo "the long list held $most_open files open at once" >&2
  exit 1
fi
echo "peak resident memory: $small KiB at 100 entries, $large KiB at 10,000 entries"
if (( large - small >= 1024 )); then
  echo "peak memory grew by $((large - small)) KiB over the longer list" >&2
  exit 1
fi
