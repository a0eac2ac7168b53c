#!/usr/bin/env bash
# Remakes the committed seed corpora under fuzz/corpus/<target>. Needs the fuzz build:
#   cmake --preset fuzz && cmake --build --preset fuzz --target pdfpages_fuzzers fuzz_write_seeds
#   fuzz/make-seeds.sh [build/fuzz]
# fuzz_page_names: a few names and paths, written here (the fields are split the way
# FuzzedDataProvider splits them: a backslash and another byte end a string).
# fuzz_pdf_render: the test fixtures and the real PDFs of tests/damaged/data, and three
# inputs in the target's editing form.
# fuzz_addon: the corpus fuzz_addon builds in a minute from nothing (inputs of at most 2 KiB),
# merged to a minimum.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/fuzz}
corpus=fuzz/corpus

rm -rf "$corpus/fuzz_page_names" "$corpus/fuzz_pdf_render" "$corpus/fuzz_addon"
mkdir -p "$corpus/fuzz_page_names" "$corpus/fuzz_pdf_render" "$corpus/fuzz_addon"

i=0
for seed in '0001.jpg\x%2Fdata%2Fbooks%2Fa.pdf\x' '4294967295.jpg\x100%\x' '2147483649.jpg\x%%41%2541\x' \
            '00001.jpg\xa+b%20c.pdf\x' ' 0001.jpg\x%zz%4\x' '10000.jpg\x%2f%2F\x' '+001.jpg\xx%4\x' \
            '0001.JPG\x%00\x'; do
  i=$((i + 1))
  printf '%s\x01\x00\x00\x00' "$seed" > "$corpus/fuzz_page_names/seed-$i"
done

"$build/fuzz_write_seeds" "$corpus/fuzz_pdf_render"
cp tests/damaged/data/*.pdf "$corpus/fuzz_pdf_render/"
# Inputs that start with 'E' edit one of those PDFs as the bytes after it say.
i=0
for edit in '\x05\x11\x42\x77\x13\x00' '/Type/Font\x01\x02\x03\xff' '\x00\x00\x01\x02stream\x7f\x7f'; do
  i=$((i + 1))
  printf "E$edit" > "$corpus/fuzz_pdf_render/edit-$i"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/fuzz_addon" "$work" -max_total_time=60 -max_len=2048 -seed=1 -artifact_prefix="$work/" >/dev/null 2>&1
"$build/fuzz_addon" -merge=1 "$corpus/fuzz_addon" "$work" >/dev/null 2>&1
ls "$corpus"/* | wc -l
du -sh "$corpus"
