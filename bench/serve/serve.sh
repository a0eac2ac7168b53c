#!/usr/bin/env bash
# pdfpages serve under wrk: requests per second and p50/p99 latency for cached pages, uncached
# pages and thumbnails at 1, 4 and 16 clients, and an uncached page served against the same page
# from `pdfpages cat`, in one run on this machine. Builds the tool and the add-on in
# build/default (the default preset) unless they are there, then runs bench/serve/serve.py
# (Python 3 standard library only), which serves a folder of Debian's PDF manuals from
# /dev/shm on 127.0.0.1 and prints a Markdown table with the load average of the run.
#
#   bench/serve/serve.sh                 the whole run (about 5 minutes on 2 cores)
#   bench/serve/serve.sh --update-docs   ... and put the table into docs/serve-performance.md
#   bench/serve/serve.sh --help          every option (seconds per run, rounds, ...)
#
# Needs the packages of tools/setup.sh (wrk, bzip2-doc, libtasn1-doc). Other work on the
# machine skews the times: read them with the load average stated beside them.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
build=${PDFPAGES_SERVE_BUILD:-$repo/build/default}
python=/usr/bin/python3
[ -x "$python" ] || python=python3

for tool in wrk cmake ninja; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "serve.sh: $tool is missing; run tools/setup.sh" >&2
    exit 1
  fi
done

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --preset default -S "$repo" >/dev/null
fi
cmake --build "$build" --parallel "${PDFPAGES_JOBS:-2}" --target pdfpages_cli pdfpages_addon \
  >/dev/null

exec "$python" "$repo/bench/serve/serve.py" --pdfpages "$build/pdfpages" "$@"
