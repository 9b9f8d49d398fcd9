#!/bin/sh
# The manual page reads in any locale: troff warns of nothing, on a plain ASCII device (a
# C locale) as on a UTF-8 one, and every message's English gloss shows on both.
# Usage: tests/check_man_page.sh PAGE
set -eu
page=$1
for device in ascii utf8; do
  warnings=$(preconv "$page" | groff -man -T"$device" -ww 2>&1 >/dev/null) || true
  if [ -n "$warnings" ]; then
    echo "troff warns on -T$device:"; echo "$warnings"; exit 1
  fi
  shown=$(preconv "$page" | groff -man -T"$device" 2>/dev/null | col -b)
  for gloss in "file read error" "not BMP data" "unsupported BMP format" "file open error" \
               "file write error" "file name too long" "specify a mode" \
               "processing finished" "processing stopped"; do
    case $shown in
      *"($gloss)"*) ;;
      *) echo "-T$device shows no ($gloss)"; exit 1 ;;
    esac
  done
done
echo "the manual page reads on ASCII and UTF-8 devices"
