#!/bin/sh
# The manual page reads in any locale: troff warns of nothing, on a plain ASCII device (a
# C locale) as on a UTF-8 one; no line is wider than 80 columns (as man shows it at
# MANWIDTH=80, wide characters counted as two); and every message can be found by what a
# reader sees: its English gloss and its reading in Latin letters on both devices, and
# its Japanese text on the UTF-8 one.
# Usage: tests/check_man_page.sh PAGE
set -eu
page=$1
# gloss|reading|text, one message a line.
messages='file read error|fairu riido eraa|ファイルリードエラー
not BMP data|BMP deeta dewa arimasen|BMPデータではありません
unsupported BMP format|taiou shite inai BMP keishiki desu|対応していないBMP形式です
the rectangle sticks out sideways|yoko ga hamidemasu|横がはみ出ます
the rectangle sticks out at the bottom|tate ga hamidemasu|縦がはみ出ます
image data too short|gazou deeta ga fusoku shite imasu|画像データが不足しています
image size too large|gazou saizu ga ookisugimasu|画像サイズが大きすぎます
file open error|fairu oopun eraa|ファイルオープンエラー
file write error|fairu raito eraa|ファイルライトエラー
X is invalid|X ga ijou desu|Xが異常です
file name too long|fairu-mei ga nagasugimasu|ファイル名が長すぎます
specify a mode|moodo o shitei shite kudasai|モードを指定して下さい
processing finished|shori ga shuuryou shimashita|処理が終了しました
processing stopped|shori o chuudan shimashita|処理を中断しました
usage|tsukaikata|使い方
input file name|nyuuryoku fairu-mei|入力ファイル名:
output file name|shutsuryoku fairu-mei|出力ファイル名:'
for device in ascii utf8; do
  warnings=$(preconv "$page" | groff -man -T"$device" -rLL=80n -ww 2>&1 >/dev/null) || true
  if [ -n "$warnings" ]; then
    echo "troff warns on -T$device:"; echo "$warnings"; exit 1
  fi
  shown=$(preconv "$page" | groff -man -T"$device" -rLL=80n 2>/dev/null | col -bx)
  # wc -L counts display columns, a wide character as two, in a UTF-8 locale.
  widest=$(printf '%s\n' "$shown" | LC_ALL=C.UTF-8 wc -L)
  if [ "$widest" -gt 80 ]; then
    echo "-T$device has a line of $widest columns:"
    printf '%s\n' "$shown" | LC_ALL=C.UTF-8 awk 'length($0) > 80'
    exit 1
  fi
  # Filled lines may break a reading or a gloss anywhere, hyphenated or not: look in the
  # text as one line.
  flat=$(printf '%s\n' "$shown" |
         LC_ALL=C.UTF-8 sed -e ':a' -e '/[‐-]$/{N;s/[‐-]\n *//;ba' -e '}' | tr -s ' \n' '  ')
  printf '%s\n' "$messages" | while IFS='|' read -r gloss reading text; do
    wanted="$gloss|$reading"
    if [ "$device" = utf8 ]; then wanted="$wanted|$text"; fi
    old_ifs=$IFS; IFS='|'
    for want in $wanted; do
      case $flat in
        *"$want"*) ;;
        *) echo "-T$device shows no \"$want\""; exit 1 ;;
      esac
    done
    IFS=$old_ifs
  done
done
echo "the manual page reads on ASCII and UTF-8 devices, within 80 columns"
