#!/usr/bin/env bash
# pdfpages against pdftoppm and mutool, time per page over the same pages at the same
# resolution, plus peak memory and the Google Benchmark ratios, in one run on this machine.
# Builds the tool, the add-on as the device gets it (every dependency inside, from the pinned
# sources, as the standalone presets build it) and the benchmarks in build/perf
# (RelWithDebInfo, the build type of the presets) unless they are there, then runs
# bench/compare.py, which prints the table and writes it with the raw runs and a chart to
# build/compare/. The host tunes nothing unless a configuration says so; the allocator of each
# configuration is preloaded (--allocators).
#
#   bench/compare.sh                 the whole comparison (about ten minutes on 2 cores)
#   bench/compare.sh --update-docs   ... and put table and chart into docs/
#   bench/compare.sh --help          every option (rounds, documents, work folder, ...)
#
# Needs the packages of tools/setup.sh. Other work on the machine skews the times: the table
# states the load average seen during the runs.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${PDFPAGES_PERF_BUILD:-$repo/build/perf}
python=/usr/bin/python3
[ -x "$python" ] || python=python3

for tool in pdftoppm pdfinfo pdfunite gnuplot /usr/bin/time cmake ninja; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "compare.sh: $tool is missing; run tools/setup.sh" >&2
    exit 1
  fi
done

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_PROJECT_pdfpages_INCLUDE="$repo/cmake/PdfpagesDependencies.cmake" \
    -DPDFPAGES_BUILD_TESTS=OFF -DPDFPAGES_BUILD_BENCH=ON >/dev/null
fi
cmake --build "$build" --parallel "${PDFPAGES_JOBS:-2}" \
  --target pdfpages_cli pdfpages_addon pdfpages_sample bench_pdf bench_cache bench_vfs bench_faults \
  >/dev/null

exec "$python" "$repo/bench/compare.py" --pdfpages "$build/pdfpages" --bench-dir "$build" "$@"
