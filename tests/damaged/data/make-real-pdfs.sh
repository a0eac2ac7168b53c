#!/usr/bin/env bash
# Makes the small real-world PDFs committed beside this script: files written by producers other
# than the test fixtures' own writer (cairo with embedded subset fonts, MuPDF linearised, MuPDF with a JPEG
# and a Flate image made by ImageMagick). The damaged-input tests cut and corrupt them; the fuzzers start from them.
# Needs mupdf-tools, poppler-utils and imagemagick (tools/setup.sh installs them). Run from anywhere:
#   tests/damaged/data/make-real-pdfs.sh
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Two pages of text in Helvetica and Times with a few filled and stroked paths. The pages are
# wide and low, like the fixtures', so that a 2560-pixel rendering stays cheap under emulation.
cat > "$work/text.txt" <<'PAGE'
%%MediaBox 0 0 600 150
%%Font H Helvetica
%%Font T Times-Roman
0.9 0.9 1 rg 10 100 580 40 re f
0 0 0.6 RG 2 w 10 100 580 40 re S
0 0 0 rg BT /H 24 Tf 20 110 Td (pdfpages damaged-input seed) Tj ET
BT /T 12 Tf 20 80 Td 14 TL
(The quick brown fox jumps over the lazy dog. 0123456789) '
(Pack my box with five dozen liquor jugs. \(parentheses\) and \\ backslash) '
(Sphinx of black quartz, judge my vow.) '
ET
1 0 0 rg 450 10 m 500 90 l 550 10 l h f
PAGE
cat > "$work/text2.txt" <<'PAGE'
%%MediaBox 0 0 400 100
%%Font H Helvetica-Bold
BT /H 30 Tf 20 60 Td (Page two) Tj ET
0 0.5 0 rg 20 10 360 30 re f
PAGE
mutool create -o "$work/mutool.pdf" "$work/text.txt" "$work/text2.txt"
# cairo re-draws the pages and embeds subsets of the fonts poppler substituted; MuPDF 1.21 writes
# a linearised copy whose first cross-reference section poppler has to reconstruct.
pdftocairo -pdf "$work/mutool.pdf" text-cairo.pdf
mutool clean -gggg -l "$work/mutool.pdf" text-linearized.pdf

# Images: a plasma cloud as JPEG (kept as DCTDecode) and a pattern from PNG (Flate), one per
# page, each page a different size.
convert -seed 7 -size 800x600 plasma:navy-orange -quality 50 "$work/gradient.jpg"
convert -size 400x300 pattern:checkerboard "$work/pattern.png"
cat > "$work/image1.txt" <<'PAGE'
%%MediaBox 0 0 600 150
%%Image G gradient.jpg
q 200 0 0 150 0 0 cm /G Do Q 1 0 0 1 400 0 cm q 200 0 0 150 0 0 cm /G Do Q
PAGE
cat > "$work/image2.txt" <<'PAGE'
%%MediaBox 0 0 400 100
%%Image P pattern.png
q 133 0 0 100 0 0 cm /P Do Q
PAGE
(cd "$work" && mutool create -o images.pdf image1.txt image2.txt)
cp "$work/images.pdf" images.pdf
# Linearised, the trailer comes first: a copy cut inside the JPEG image still has its catalog.
mutool clean -gggg -l images.pdf images-linearized.pdf
ls -l text-cairo.pdf text-linearized.pdf images.pdf images-linearized.pdf
