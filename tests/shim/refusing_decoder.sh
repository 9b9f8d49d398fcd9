#!/bin/sh
# Stands in for ImageMagick's convert, to show that the corpus test's check against an
# outside decoder cannot quietly vanish. It refuses, as a decoder refuses a file it will
# not read (status 1, nothing printed), every BMP file when REFUSE is "every", or else
# each file with the same bytes as one in the folders REFUSE names; every other call
# goes to the real convert, CONVERT.
# Usage (as convert): REFUSE=every|"FOLDER..." CONVERT=/usr/bin/convert refusing_decoder.sh FILE ARGS...
file=$1
if [ -f "$file" ]; then
  if [ "$REFUSE" = every ]; then
    [ "$(head -c 2 "$file")" = BM ] && exit 1
  else
    for folder in $REFUSE; do
      for refused in "$folder"/*.bmp; do
        cmp -s "$file" "$refused" && exit 1
      done
    done
  fi
fi
exec "$CONVERT" "$@"
