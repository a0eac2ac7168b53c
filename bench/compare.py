#!/usr/bin/python3
"""pdfpages against the tools a user would pick instead, in one run on one machine.

Times per page, over the same pages at the same resolution: `pdfpages extract` with 1 and 2
host threads, poppler's `pdftoppm -jpeg -jpegopt quality=90 -r DPI -cropbox`, two pdftoppm
processes on half the pages each, and MuPDF's `mutool draw -r DPI` (MuPDF 1.21 writes no JPEG:
it writes PNM, so its time holds no encoding). The tools take turns in every round, in a
rotating order, so that whatever else loads the machine hits them alike. Then the memory of
extracting a long real PDF and a uniform generated one, sampled page by page, and the Google
Benchmark ratios (encoder against libjpeg-turbo's BGRX floor, cached page reads against
memcpy). Writes a Markdown table, the raw runs, a gnuplot chart and the machine summary
to --out; --update-docs also copies table and chart into docs/performance.md and docs/.

Standard library only; run by bench/compare.sh.
"""

import argparse
import csv
import glob
import gzip
import json
import os
import platform
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import time

SIZE = 2560  # the add-on's longer side in pixels
TIME = "/usr/bin/time"
BEGIN_MARK = "<!-- compare.py: begin -->"
END_MARK = "<!-- compare.py: end -->"


def log(text):
    print(text, file=sys.stderr, flush=True)


def run(cmd, **kwargs):
    return subprocess.run(cmd, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True, **kwargs).stdout


def load1():
    return os.getloadavg()[0]


# ---------------------------------------------------------------------------------------------
# The documents


class Doc:
    def __init__(self, name, path, source):
        self.name = name        # short label for tables
        self.path = path        # an uncompressed copy in the work directory
        self.source = source    # where it came from
        self.pages = 0
        self.size = os.path.getsize(path)
        self.boxes = set()      # distinct crop-box (width, height) in points

    @property
    def uniform(self):
        return len(self.boxes) == 1

    @property
    def dpi(self):
        """The add-on's resolution: 2560 / longer crop-box side * 72 (one value for all pages)."""
        width, height = next(iter(self.boxes))
        longer = height if width < height else width
        return SIZE / longer * 72.0


def pdf_info(doc):
    info = run(["pdfinfo", doc.path])
    if re.search(r"^Encrypted:\s+yes", info, re.M):
        raise ValueError("encrypted")
    doc.pages = int(re.search(r"^Pages:\s+(\d+)", info, re.M).group(1))
    boxes = run(["pdfinfo", "-box", "-f", "1", "-l", str(doc.pages), doc.path])
    for m in re.finditer(r"^Page\s+\d+ CropBox:\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+)", boxes, re.M):
        x1, y1, x2, y2 = map(float, m.groups())
        doc.boxes.add((round(x2 - x1, 3), round(y2 - y1, 3)))
    if not doc.boxes:  # a single-page listing has no page numbers
        m = re.search(r"^CropBox:\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+)", boxes, re.M)
        x1, y1, x2, y2 = map(float, m.groups())
        doc.boxes.add((round(x2 - x1, 3), round(y2 - y1, 3)))


def unpack(source, corpus_dir):
    base = os.path.basename(source)
    if base.endswith(".gz"):
        base = base[:-3]
    # Two packages may ship a manual.pdf: prefix the package folder.
    package = os.path.basename(os.path.dirname(source))
    name = base[:-4] if base.lower().endswith(".pdf") else base
    label = name if package in ("", ".") or package in name else f"{package}/{name}"
    target = os.path.join(corpus_dir, label.replace("/", "__") + ".pdf")
    if source.endswith(".gz"):
        with gzip.open(source, "rb") as src, open(target, "wb") as dst:
            shutil.copyfileobj(src, dst)
    else:
        shutil.copyfile(source, target)
    return Doc(label, target, source)


def find_docs(args, corpus_dir, memory_check=True):
    """The timed documents and the long one for the memory check (None without memory_check)."""
    if args.docs:
        candidates = args.docs
    else:
        candidates = []
        for root, _, files in os.walk("/usr/share/doc"):
            for f in files:
                if f.lower().endswith((".pdf", ".pdf.gz")):
                    candidates.append(os.path.join(root, f))
        candidates.sort()
    timed, long_docs = [], []
    for source in candidates:
        try:
            doc = unpack(source, corpus_dir)
            pdf_info(doc)
        except (ValueError, AttributeError, OSError, subprocess.CalledProcessError, EOFError):
            continue
        if doc.pages >= args.memory_pages:
            long_docs.append(doc)
        if args.docs or args.min_pages <= doc.pages <= args.max_pages:
            timed.append(doc)
    timed = timed[: args.max_docs]
    if not timed and not args.docs:
        # A system that installs no documentation (dpkg path-exclude of /usr/share/doc) has none.
        timed = generated_docs(args, corpus_dir)
    if not memory_check:
        memory = None
    elif args.memory_pdf:
        memory = unpack(args.memory_pdf, corpus_dir)
        pdf_info(memory)
    elif long_docs:
        memory = max(long_docs, key=lambda d: d.pages)
    elif timed:
        memory = make_long_doc(timed, corpus_dir, args.memory_pages)
    else:
        memory = None
    return timed, memory


def generated_docs(args, corpus_dir):
    generator = os.path.join(args.bench_dir, "pdfpages_sample")
    docs = []
    for pages in (12, 40):
        path = os.path.join(corpus_dir, f"generated-{pages}.pdf")
        run([generator, path, str(pages)])
        doc = Doc(f"generated, {pages} pages", path, "pdfpages_sample: no PDF under /usr/share/doc")
        pdf_info(doc)
        docs.append(doc)
    return docs


def make_long_doc(docs, corpus_dir, pages):
    """Real pages joined with pdfunite (poppler-utils) until there are at least `pages`."""
    parts, count = [], 0
    while count < pages:
        for doc in docs:
            parts.append(doc.path)
            count += doc.pages
            if count >= pages:
                break
    target = os.path.join(corpus_dir, f"joined-{count}-pages.pdf")
    run(["pdfunite"] + parts + [target])
    doc = Doc(f"joined ({len(parts)} documents)", target, "pdfunite of the timed documents")
    pdf_info(doc)
    return doc


# ---------------------------------------------------------------------------------------------
# The tools


class Tool:
    def __init__(self, key, label, make_cmd, ext, env=None):
        self.key, self.label, self.make_cmd, self.ext = key, label, make_cmd, ext
        self.env = env or {}  # set for the tool's process only, through env(1)


# The host's allocator. The host tunes nothing unless the configuration says so; "glibc, tuned"
# is what the pdfpages tool used to set with mallopt (one arena, 32 MiB mmap threshold, 256 MiB
# trim threshold), the reference that the others are held against.
class Allocator:
    def __init__(self, key, label, env):
        self.key, self.label, self.env = key, label, env


def scudo_runtime():
    found = sorted(glob.glob("/usr/lib/llvm-*/lib/clang/*/lib/linux/"
                             f"libclang_rt.scudo_standalone-{platform.machine()}.so"))
    return found[-1] if found else None


def allocators_for(args):
    jemalloc = f"/usr/lib/{platform.machine()}-linux-gnu/libjemalloc.so.2"
    scudo = scudo_runtime()
    known = {
        "glibc-tuned": Allocator("glibc-tuned", "glibc, tuned", {"GLIBC_TUNABLES": ":".join([
            "glibc.malloc.mmap_threshold=33554432", "glibc.malloc.trim_threshold=268435456",
            "glibc.malloc.arena_max=1"])}),
        "glibc": Allocator("glibc", "glibc", {}),
        "jemalloc": Allocator("jemalloc", "jemalloc", {"LD_PRELOAD": jemalloc}),
        "scudo": Allocator("scudo", "scudo", {"LD_PRELOAD": scudo or ""}),
    }
    chosen = []
    for key in args.allocators.split(","):
        if key not in known:
            sys.exit(f"compare: unknown allocator {key}; known: {', '.join(known)}")
        preload = known[key].env.get("LD_PRELOAD")
        if preload is not None and not os.path.exists(preload):
            sys.exit(f"compare: no {key} here ({preload or 'clang runtime'}); run tools/setup.sh")
        chosen.append(known[key])
    return chosen


def extract_key(threads, allocator):
    return f"ext{threads}" + ("" if allocator.key == "glibc" else f"-{allocator.key}")


def pdftoppm_cmd(doc, out, first=None, last=None):
    cmd = ["pdftoppm", "-jpeg", "-jpegopt", "quality=90", "-cropbox"]
    cmd += ["-r", repr(doc.dpi)] if doc.uniform else ["-scale-to", str(SIZE)]
    if first is not None:
        cmd += ["-f", str(first), "-l", str(last)]
    return cmd + [doc.path, os.path.join(out, "p")]


def two_pdftoppm_cmd(doc, out):
    half = (doc.pages + 1) // 2
    first = " ".join(shlex.quote(a) for a in pdftoppm_cmd(doc, out, 1, half))
    second = " ".join(shlex.quote(a) for a in pdftoppm_cmd(doc, out, half + 1, doc.pages))
    # Both exit statuses count.
    return ["sh", "-c", f"{first} & {second}; b=$?; wait $!; a=$?; [ $a -eq 0 ] && [ $b -eq 0 ]"]


def extract_cmd(args, threads):
    return lambda d, out: [args.pdfpages, "extract", d.path, out, "--threads", str(threads)]


def build_key(threads, label):
    return f"ext{threads}@{label}"


def tools_for(args, allocators):
    tools = []
    for allocator in allocators:
        for threads in (1, 2):
            plural = "s" if threads > 1 else ""
            label = f"pdfpages extract, {threads} thread{plural}"
            if allocator.key != "glibc":
                label += f", {allocator.label}"
            tools.append(Tool(extract_key(threads, allocator), label, extract_cmd(args, threads),
                              ".jpg", allocator.env))
    # Other builds of the tool and its add-on (--build), in the host that tunes nothing.
    for label, path in args.builds:
        for threads in (1, 2):
            tools.append(Tool(build_key(threads, label), f"{label}, {threads} thread(s)",
                              lambda d, out, path=path, threads=threads:
                              [path, "extract", d.path, out, "--threads", str(threads)], ".jpg"))
    tools.append(Tool("pdftoppm", "pdftoppm -jpeg quality=90", pdftoppm_cmd, ".jpg"))
    # Two pdftoppm processes, each on half of the pages: what two renders at once make of this
    # machine. The add-on cannot do that within one document, whose renders share one lock.
    if not args.no_pdftoppm2:
        tools.append(Tool("pdftoppm2", "2 × pdftoppm, half the pages each", two_pdftoppm_cmd, ".jpg"))
    if shutil.which("mutool") and not args.no_mutool:
        tools.append(Tool(
            "mutool", "mutool draw (PNM, no encoding)",
            lambda d, out: ["mutool", "draw", "-q"]
            + (["-r", repr(d.dpi)] if d.uniform else ["-w", str(SIZE), "-h", str(SIZE)])
            + ["-o", os.path.join(out, "p%04d.pnm"), d.path], ".pnm"))
    return tools


def parse_time_v(path):
    text = open(path).read()

    def number(label):
        m = re.search(re.escape(label) + r":\s*([0-9.]+)", text)
        return float(m.group(1)) if m else float("nan")

    return {"user": number("User time (seconds)"), "sys": number("System time (seconds)"),
            "rss_kb": number("Maximum resident set size (kbytes)"),
            "faults": number("Minor (reclaiming a frame) page faults")}


def timed_run(tool, doc, work):
    out = os.path.join(work, "out")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    timing = os.path.join(work, "time.txt")
    environment = [f"{k}={v}" for k, v in tool.env.items()]
    cmd = [TIME, "-v", "-o", timing] + (["env"] + environment if environment else []) + \
        tool.make_cmd(doc, out)
    before = load1()
    start = time.perf_counter()
    result = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    wall = time.perf_counter() - start
    if result.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)} failed ({result.returncode}): {result.stderr[-2000:]}")
    made = [f for f in os.listdir(out) if f.endswith(tool.ext)]
    if len(made) != doc.pages:
        raise RuntimeError(f"{tool.key} made {len(made)} of {doc.pages} pages of {doc.name}")
    record = {"tool": tool.key, "doc": doc.name, "pages": doc.pages, "wall": wall,
              "load_before": before, "load_after": load1()}
    record.update(parse_time_v(timing))
    return record, out


def image_size(path):
    """(width, height) of a baseline or progressive JPEG, or of a binary PNM."""
    with open(path, "rb") as f:
        data = f.read(1 << 16)
    if data[:2] == b"\xff\xd8":
        i = 2
        while i + 9 < len(data):
            if data[i] != 0xFF:
                i += 1
                continue
            marker = data[i + 1]
            length = int.from_bytes(data[i + 2:i + 4], "big")
            if marker in (0xC0, 0xC1, 0xC2):
                return (int.from_bytes(data[i + 7:i + 9], "big"),
                        int.from_bytes(data[i + 5:i + 7], "big"))
            i += 2 + length
    m = re.match(rb"P[56]\s+(?:#.*\s+)*(\d+)\s+(\d+)", data)
    if m:
        return int(m.group(1)), int(m.group(2))
    return None


def first_page_size(out, ext):
    names = sorted(f for f in os.listdir(out) if f.endswith(ext))
    return image_size(os.path.join(out, names[0])) if names else None


# ---------------------------------------------------------------------------------------------
# Memory of a long extract, page by page


def read_rss_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def memory_run(args, doc, threads, work, marks):
    """Peak RSS (getrusage, as /usr/bin/time -v reports it) and the highest RSS sampled while at
    most `mark` pages had been written, for every mark."""
    out = os.path.join(work, "mem-out")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    cmd = [args.pdfpages, "extract", doc.path, out, "--threads", str(threads)]
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    samples = []  # (pages written, rss kB)
    # wait4 rather than Popen.poll: the child's rusage (its peak RSS) comes with the reaping.
    while True:
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid == proc.pid:
            proc.returncode = os.waitstatus_to_exitcode(status)
            break
        rss = read_rss_kb(proc.pid)
        try:
            done = len(os.listdir(out))
        except OSError:
            done = 0
        if rss is not None:
            samples.append((done, rss))
        time.sleep(0.01)
    if proc.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)} failed ({proc.returncode})")
    jpegs = sorted((os.path.join(out, f) for f in os.listdir(out)), key=os.path.getsize)
    if len(jpegs) != doc.pages:
        raise RuntimeError(f"memory run made {len(jpegs)} of {doc.pages} pages")
    sizes = [os.path.getsize(p) for p in jpegs]
    pixels = max(w * h for w, h in (image_size(p) for p in jpegs))
    budget = doc.size + sum(sizes[-8:]) + 2 * pixels * 4 + 40 * 1024 * 1024
    at = {}
    for mark in marks:
        seen = [rss for done, rss in samples if done <= mark]
        at[mark] = max(seen) if seen else None
    return {"threads": threads, "peak_kb": usage.ru_maxrss, "budget_kb": budget / 1024,
            "at": at, "largest_jpeg": sizes[-1], "bitmap_bytes": pixels * 4,
            "samples": len(samples)}


def growth_mib(m):
    at50, at300 = m["at"].get(50), m["at"].get(300)
    return None if not at50 or not at300 else (at300 - at50) / 1024


def memory_docs(args, long_doc, corpus_dir):
    """The long real document, and a uniform one from the sample generator: with every page
    alike, any growth is the add-on's and not the content's."""
    docs = [long_doc] if long_doc is not None else []
    generator = os.path.join(args.bench_dir, "pdfpages_sample")
    if os.access(generator, os.X_OK):
        path = os.path.join(corpus_dir, f"letter-{args.memory_pages}.pdf")
        run([generator, path, str(args.memory_pages)])
        doc = Doc(f"generated, {args.memory_pages} Letter pages of text", path, "pdfpages_sample")
        pdf_info(doc)
        docs.append(doc)
    else:
        log(f"compare: no {generator}; memory on the real document only")
    return docs


def pdftoppm_peak(doc, work):
    out = os.path.join(work, "mem-out")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    timing = os.path.join(work, "time.txt")
    subprocess.run([TIME, "-v", "-o", timing] + pdftoppm_cmd(doc, out), check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return parse_time_v(timing)["rss_kb"]


# ---------------------------------------------------------------------------------------------
# Page faults in steady state, per allocator


def pdftoppm_single_pages(doc, pages, work):
    """Median wall time in ms of a whole pdftoppm run that makes one page, over `pages` (1-based):
    what a viewer that starts pdftoppm for the page it shows would wait."""
    out = os.path.join(work, "single-out")
    times = []
    for page in pages:
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        start = time.perf_counter()
        subprocess.run(pdftoppm_cmd(doc, out, page, page), check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append((time.perf_counter() - start) * 1000)
    return median(times)


def steady_state(args, doc, allocators):
    """bench_faults (a host that loads the add-on and tunes nothing) on `doc`: 5 pages of
    warm-up, then 40 pages counted, with 1 and 2 host threads, under every allocator; the median
    of 3 runs, each with its RSS 5 seconds after the last page. Each of those pages is one that
    the open document has not rendered yet: with one thread, ms_per_page is the first view of a
    page of an open document."""
    binary = os.path.join(args.bench_dir, "bench_faults")
    addon = os.path.join(os.path.dirname(args.pdfpages), "libpdfpages.so")
    if not os.access(binary, os.X_OK):
        log(f"compare: no {binary}; no steady-state page faults")
        return []
    rows = []
    for allocator in allocators:
        for threads in (1, 2):
            log(f"compare: steady state, {allocator.label}, {threads} thread(s)")
            runs = []
            for _ in range(3):
                out = subprocess.run(
                    [binary, addon, doc.path, "--threads", str(threads), "--warm-up", "5",
                     "--pages", "40", "--idle", "5"],
                    check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                    env={**os.environ, **allocator.env}).stdout
                runs.append({k: float(v) for k, v in re.findall(r"(\w+)=([0-9.]+)", out)})
            row = {k: median([r[k] for r in runs]) for k in runs[0]}
            row.update({"allocator": allocator, "threads": threads})
            rows.append(row)
    return rows


# ---------------------------------------------------------------------------------------------
# Google Benchmark


def run_benchmarks(args, doc, work):
    results = {}
    env = dict(os.environ)
    if doc is not None:
        env["PDFPAGES_BENCH_PDF"] = doc.path
    for name in ("bench_pdf", "bench_cache", "bench_vfs"):
        binary = os.path.join(args.bench_dir, name)
        if not os.access(binary, os.X_OK):
            log(f"compare: no {binary}, skipped")
            continue
        json_path = os.path.join(work, name + ".json")
        log(f"compare: {name}")
        # Repetitions of all benchmarks in random order: a change of load during the run then
        # falls on a benchmark and on its floor alike.
        subprocess.run([binary, f"--benchmark_repetitions={args.bench_reps}",
                        "--benchmark_enable_random_interleaving=true",
                        "--benchmark_report_aggregates_only=true",
                        f"--benchmark_out={json_path}", "--benchmark_out_format=json"],
                       check=True, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for b in json.load(open(json_path))["benchmarks"]:
            # One repetition gives no aggregates, only the run itself.
            if b.get("aggregate_name") == "median" or (
                    args.bench_reps == 1 and b.get("run_type") == "iteration"):
                results[b["run_name"]] = b
    return results


def bench_ms(b):
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
    return b["cpu_time"] * scale


# ---------------------------------------------------------------------------------------------
# Report


def held(row):
    """What a bench_faults run still held after its idle time: its RSS but the pages it had
    offered to the kernel (runs of an older bench_faults report no offered pages)."""
    return row["idle_rss_kib"] - row.get("idle_lazyfree_kib", 0)


def median(values):
    return statistics.median(values) if values else float("nan")


def fmt_ratio(x):
    return "–" if x != x else f"{x:.2f}×"


def machine_summary():
    lines = []
    lscpu = run(["lscpu"]) if shutil.which("lscpu") else ""
    for key in ("Architecture", "Model name", "CPU(s)", "Thread(s) per core", "CPU max MHz",
                "L2 cache", "L3 cache", "Hypervisor vendor"):
        m = re.search(rf"^{re.escape(key)}:\s+(.+)$", lscpu, re.M)
        if m:
            lines.append(f"{key}: {m.group(1).strip()}")
    with open("/proc/meminfo") as f:
        total = int(f.readline().split()[1])
    lines.append(f"Memory: {total / 1024 / 1024:.1f} GiB")
    try:
        os_release = dict(line.rstrip().split("=", 1) for line in open("/etc/os-release") if "=" in line)
        lines.append(f"System: {os_release.get('PRETTY_NAME', '').strip(chr(34))}, "
                     f"kernel {platform.release()}")
    except OSError:
        pass
    versions = []
    for package in ("libpoppler126", "libjpeg62-turbo", "poppler-utils", "mupdf-tools"):
        try:
            version = run(["dpkg-query", "-W", "-f=${Version}\\n", package]).split("\n")[0]
            versions.append(f"{package} {version}")
        except (OSError, subprocess.CalledProcessError):
            pass
    if versions:
        lines.append("Packages: " + ", ".join(versions))
    lines.append("pdfpages: the standalone library (poppler 22.12.0, libjpeg-turbo 2.1.5 and the rest "
                 "built inside from Debian 12's sources), as the device gets it")
    return lines


def write_chart(out_dir, allocators, tools, per_page):
    """Time per page over all documents: every host configuration with 1 and 2 threads, and
    pdftoppm (one process, two on half the pages each) and mutool for scale."""
    keys = {t.key for t in tools}
    groups = [(f"pdfpages, {a.label}", per_page.get(("all", extract_key(1, a))),
               per_page.get(("all", extract_key(2, a)))) for a in allocators]
    groups.append(("pdftoppm", per_page.get(("all", "pdftoppm")),
                   per_page.get(("all", "pdftoppm2")) if "pdftoppm2" in keys else None))
    if "mutool" in keys:
        groups.append(("mutool, no encoding", per_page.get(("all", "mutool")), None))
    data = os.path.join(out_dir, "per-page.dat")
    with open(data, "w") as f:
        f.write("# host one two\n")
        for label, one, two in groups:
            cells = [f"{v:.2f}" if v is not None else "-" for v in (one, two)]
            f.write(f'"{label}" ' + " ".join(cells) + "\n")
    png = os.path.join(out_dir, "performance.png")
    script = f"""
set terminal pngcairo size 1000,480 font 'DejaVu Sans,10'
set output '{png}'
set termoption noenhanced
set datafile missing '-'
set title 'Time per page at 2560 px, all documents (median wall time / pages; lower is better)'
set ylabel 'ms per page'
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set boxwidth 0.9
set key outside right top vertical Left reverse
set xtics rotate by -20 left
set grid ytics
set yrange [0:*]
plot '{data}' using 2:xtic(1) title '1 thread (1 process)', '' using 3 title '2 threads (2 processes)'
"""
    subprocess.run(["gnuplot"], input=script, text=True, check=True)
    return png


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    repo = os.path.dirname(here)
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--pdfpages", required=True, help="the pdfpages tool (its add-on beside it)")
    p.add_argument("--bench-dir", help="folder of bench_pdf, bench_cache, bench_vfs")
    p.add_argument("--reps", type=int, default=5, help="timed rounds (default 5)")
    p.add_argument("--bench-reps", type=int, default=9, help="Google Benchmark repetitions")
    p.add_argument("--docs", nargs="*", help="PDFs to time (default: /usr/share/doc/**/*.pdf[.gz])")
    p.add_argument("--min-pages", type=int, default=10)
    p.add_argument("--max-pages", type=int, default=150)
    p.add_argument("--max-docs", type=int, default=8)
    p.add_argument("--memory-pdf", help="the long PDF for the memory check")
    p.add_argument("--memory-pages", type=int, default=300)
    p.add_argument("--work", default="/dev/shm" if os.path.isdir("/dev/shm") else "/tmp",
                   help="where outputs are written (a tmpfs keeps the disk out of the times)")
    p.add_argument("--out", default=os.path.join(repo, "build", "compare"))
    p.add_argument("--allocators", default="glibc-tuned,glibc,jemalloc,scudo",
                   help="the host's allocators to run the add-on under, comma-separated: glibc "
                        "(untuned, always run), glibc-tuned, jemalloc, scudo (default: all)")
    p.add_argument("--build", action="append", default=[], metavar="LABEL=PDFPAGES",
                   help="another build's pdfpages tool (its add-on beside it), timed in the same "
                        "rounds with 1 and 2 threads, e.g. the code before a change (repeatable)")
    p.add_argument("--no-mutool", action="store_true")
    p.add_argument("--no-pdftoppm2", action="store_true", help="leave out the two-process pdftoppm")
    p.add_argument("--skip-memory", action="store_true")
    p.add_argument("--skip-bench", action="store_true")
    p.add_argument("--skip-steady", action="store_true", help="leave out the steady-state page faults")
    p.add_argument("--update-docs", action="store_true",
                   help="put the table into docs/performance.md and the chart into docs/")
    args = p.parse_args()
    args.pdfpages = os.path.abspath(args.pdfpages)
    args.builds = []
    for given in args.build:
        label, _, path = given.partition("=")
        if not path:
            sys.exit(f"compare: --build wants LABEL=PATH, not {given}")
        args.builds.append((label, os.path.abspath(path)))
    args.bench_dir = os.path.abspath(args.bench_dir or os.path.dirname(args.pdfpages))

    os.makedirs(args.out, exist_ok=True)
    work = os.path.join(args.work, f"pdfpages-compare-{os.getpid()}")
    corpus_dir = os.path.join(work, "corpus")
    os.makedirs(corpus_dir)
    try:
        report(args, repo, work, corpus_dir)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def report(args, repo, work, corpus_dir):
    started = time.strftime("%Y-%m-%d %H:%M %Z")
    load_start = os.getloadavg()
    docs, memory_doc = find_docs(args, corpus_dir)
    if not docs:
        sys.exit("compare: no PDF to time; pass --docs or install a package that ships PDFs")
    if "glibc" not in args.allocators.split(","):
        args.allocators = "glibc," + args.allocators
    allocators = allocators_for(args)
    tools = tools_for(args, allocators)
    log(f"compare: {len(docs)} documents, {sum(d.pages for d in docs)} pages, {len(tools)} tools, "
        f"{args.reps} rounds; load {load_start[0]:.2f}")

    # One untimed round: files and libraries cached, and the output sizes compared.
    notes = []
    for doc in docs:
        sizes = {}
        for tool in tools:
            _, out = timed_run(tool, doc, work)
            sizes[tool.key] = first_page_size(out, tool.ext)
        if sizes.get("ext1") != sizes.get("pdftoppm"):
            notes.append(f"{doc.name}: page 1 is {sizes.get('ext1')} from pdfpages and "
                         f"{sizes.get('pdftoppm')} from pdftoppm (pixel rounding of the same scale)")
        if "mutool" in sizes and sizes["mutool"] != sizes.get("ext1"):
            notes.append(f"{doc.name}: page 1 is {sizes['mutool']} from mutool")

    runs = []
    for rep in range(args.reps):
        for i, doc in enumerate(docs):
            shift = (rep + i) % len(tools)
            for tool in tools[shift:] + tools[:shift]:
                record, _ = timed_run(tool, doc, work)
                record["round"] = rep + 1
                runs.append(record)
        log(f"compare: round {rep + 1} of {args.reps} done; load {load1():.2f}")

    # Medians per document and tool; the whole corpus as the sum of medians over all pages.
    per_page, cpu_per_page, rss = {}, {}, {}
    total_pages = sum(d.pages for d in docs)
    for tool in tools:
        total_wall = total_cpu = 0.0
        for doc in docs:
            mine = [r for r in runs if r["tool"] == tool.key and r["doc"] == doc.name]
            wall = median([r["wall"] for r in mine])
            cpu = median([r["user"] + r["sys"] for r in mine])
            per_page[(doc.name, tool.key)] = wall / doc.pages * 1000
            cpu_per_page[(doc.name, tool.key)] = cpu / doc.pages * 1000
            rss[(doc.name, tool.key)] = max(r["rss_kb"] for r in mine) / 1024
            total_wall += wall
            total_cpu += cpu
        per_page[("all", tool.key)] = total_wall / total_pages * 1000
        cpu_per_page[("all", tool.key)] = total_cpu / total_pages * 1000
        rss[("all", tool.key)] = max(rss[(d.name, tool.key)] for d in docs)

    memory = []  # one entry per (document, threads)
    if not args.skip_memory:
        for doc in memory_docs(args, memory_doc, corpus_dir):
            log(f"compare: memory, {doc.name} ({doc.pages} pages)")
            marks = sorted({50, 300, doc.pages})
            ppm = pdftoppm_peak(doc, work) / 1024
            for threads in (1, 2):
                m = memory_run(args, doc, threads, work, marks)
                m.update({"doc": doc, "pdftoppm_mib": ppm})
                memory.append(m)

    bench = {}
    if not args.skip_bench:
        bench_doc = max(docs, key=lambda d: d.pages)
        bench = run_benchmarks(args, bench_doc, work)
    load_end = os.getloadavg()
    loads = [r["load_before"] for r in runs] + [r["load_after"] for r in runs]

    steady = []
    first_view = None  # (ms of the add-on, ms of a pdftoppm run) for a page of an open document
    if not args.skip_steady:
        steady_doc = max(docs, key=lambda d: d.pages)
        steady = steady_state(args, steady_doc, allocators)
        viewed = [(5 + i) % steady_doc.pages + 1 for i in range(40)]  # bench_faults' pages
        single = pdftoppm_single_pages(steady_doc, viewed, work)
        mine = next((r["ms_per_page"] for r in steady
                     if r["allocator"].key == "glibc" and r["threads"] == 1), None)
        if mine is not None:
            first_view = (mine, single)

    # ---- tables
    # The documents one by one in the host that tunes nothing; every allocator in a table of its own.
    per_doc_tools = [t for t in tools if t.key in ("ext1", "ext2") or not t.key.startswith("ext")]
    ext1 = per_page[("all", "ext1")] / per_page[("all", "pdftoppm")]
    ext2 = per_page[("all", "ext2")] / per_page[("all", "pdftoppm")]
    lines = []
    lines.append(f"Measured {started} with `bench/compare.sh`, {args.reps} rounds, "
                 f"{len(docs)} documents, {total_pages} pages. 1-minute load average: "
                 f"{load_start[0]:.2f} at the start, {min(loads):.2f}–{max(loads):.2f} "
                 f"(median {median(loads):.2f}) during the timed runs, {load_end[0]:.2f} at the end "
                 f"(the machine has {os.cpu_count()} CPUs).")
    lines.append("")
    lines.append("### Time per page (median wall time of the whole run ÷ pages, ms; "
                 "the host tunes nothing, glibc's allocator)")
    lines.append("")
    header = "| document | pages | DPI | " + " | ".join(t.label for t in per_doc_tools) + \
        " | extract 1 / pdftoppm | extract 2 / pdftoppm |"
    lines.append(header)
    lines.append("|" + "---|" * (3 + len(per_doc_tools) + 2))
    for doc in docs + [None]:
        label = doc.name if doc else "**all**"
        key = doc.name if doc else "all"
        pages = str(doc.pages) if doc else str(total_pages)
        dpi = (f"{doc.dpi:.2f}" if doc.uniform else "scale-to") if doc else ""
        cells = [f"{per_page[(key, t.key)]:.1f}" for t in per_doc_tools]
        r1 = per_page[(key, "ext1")] / per_page[(key, "pdftoppm")]
        r2 = per_page[(key, "ext2")] / per_page[(key, "pdftoppm")]
        lines.append(f"| {label} | {pages} | {dpi} | " + " | ".join(cells) +
                     f" | {fmt_ratio(r1)} | {fmt_ratio(r2)} |")
    lines.append("")
    lines.append("### CPU time per page (median user + system ÷ pages, ms) and peak RSS (largest of all runs, MiB)")
    lines.append("")
    lines.append("| | " + " | ".join(t.label for t in per_doc_tools) + " |")
    lines.append("|" + "---|" * (1 + len(per_doc_tools)))
    lines.append("| CPU ms per page, all documents | " +
                 " | ".join(f"{cpu_per_page[('all', t.key)]:.1f}" for t in per_doc_tools) + " |")
    lines.append("| CPU / pdftoppm | " + " | ".join(
        fmt_ratio(cpu_per_page[("all", t.key)] / cpu_per_page[("all", "pdftoppm")])
        for t in per_doc_tools) + " |")
    lines.append("| peak RSS, MiB | " + " | ".join(f"{rss[('all', t.key)]:.0f}" for t in per_doc_tools) + " |")
    lines.append("")

    # Per allocator, all documents: whole runs of the tool (start-up included).
    tuned = next((a for a in allocators if a.key == "glibc-tuned"), None)
    faults_per_page = {}
    for tool in tools:
        total = sum(median([r["faults"] for r in runs if r["tool"] == tool.key and r["doc"] == d.name])
                    for d in docs)
        faults_per_page[tool.key] = total / total_pages
    lines.append("### The host's allocator (all documents; whole runs of `pdfpages extract`, "
                 "start-up included)")
    lines.append("")
    lines.append("| host's allocator | ms per page, 1 thread | 2 threads | / glibc tuned, 1 thread "
                 "| 2 threads | / pdftoppm, 1 thread | page faults per page, 1 thread | 2 threads "
                 "| peak RSS MiB, 1 thread | 2 threads |")
    lines.append("|" + "---|" * 10)
    for a in allocators:
        k1, k2 = extract_key(1, a), extract_key(2, a)
        vs_tuned = [per_page[("all", k)] / per_page[("all", extract_key(t, tuned))] if tuned
                    else float("nan") for t, k in ((1, k1), (2, k2))]
        lines.append(
            f"| {a.label} | {per_page[('all', k1)]:.1f} | {per_page[('all', k2)]:.1f} | "
            f"{fmt_ratio(vs_tuned[0])} | {fmt_ratio(vs_tuned[1])} | "
            f"{fmt_ratio(per_page[('all', k1)] / per_page[('all', 'pdftoppm')])} | "
            f"{faults_per_page[k1]:.0f} | {faults_per_page[k2]:.0f} | "
            f"{rss[('all', k1)]:.0f} | {rss[('all', k2)]:.0f} |")
    lines.append(f"| pdftoppm | {per_page[('all', 'pdftoppm')]:.1f} | " +
                 (f"{per_page[('all', 'pdftoppm2')]:.1f} (2 processes)" if ("all", "pdftoppm2") in per_page else "–") +
                 f" | | | 1.00× | {faults_per_page['pdftoppm']:.0f} | | {rss[('all', 'pdftoppm')]:.0f} | |")
    lines.append("")
    lines.append("glibc, tuned: `GLIBC_TUNABLES` with one arena, a 32 MiB mmap threshold and a 256 MiB "
                 "trim threshold (what the pdfpages tool set with `mallopt` for an add-on linked "
                 "against the system's poppler). jemalloc: Debian's libjemalloc2, scudo: clang 14's "
                 "scudo_standalone runtime, each preloaded (`LD_PRELOAD`) into the tool.")
    lines.append("")

    if args.builds:
        lines.append("### Other builds, timed in the same rounds (whole runs of `pdfpages extract`; "
                     "the host tunes nothing, glibc's allocator)")
        lines.append("")
        lines.append("| build | ms per page, 1 thread | 2 threads | / pdftoppm, 1 thread | 2 threads "
                     "| CPU ms per page, 1 thread | peak RSS MiB, 1 thread | 2 threads |")
        lines.append("|" + "---|" * 8)
        compared = [(f"this build ({os.path.relpath(args.pdfpages, repo)})", "ext1", "ext2")]
        compared += [(label, build_key(1, label), build_key(2, label)) for label, _ in args.builds]
        for label, k1, k2 in compared:
            lines.append(
                f"| {label} | {per_page[('all', k1)]:.1f} | {per_page[('all', k2)]:.1f} | "
                f"{fmt_ratio(per_page[('all', k1)] / per_page[('all', 'pdftoppm')])} | "
                f"{fmt_ratio(per_page[('all', k2)] / per_page[('all', 'pdftoppm')])} | "
                f"{cpu_per_page[('all', k1)]:.1f} | {rss[('all', k1)]:.0f} | {rss[('all', k2)]:.0f} |")
        lines.append("")

    if steady:
        steady_doc = max(docs, key=lambda d: d.pages)
        lines.append(f"### Steady state (bench_faults on {steady_doc.name}: pages 6–45 after 5 pages "
                     "of warm-up, median of 3 runs; a host that tunes nothing)")
        lines.append("")
        lines.append("| host's allocator | threads | page faults per page | ms per page | RSS at start "
                     "| peak RSS | RSS 5 s after the last page | of which offered to the kernel "
                     "| held (RSS but offered) | of which the caches' contents |")
        lines.append("|---|---|---|---|---|---|---|---|---|---|")
        for row in steady:
            lines.append(
                f"| {row['allocator'].label} | {row['threads']} | {row['faults_per_page']:.0f} | "
                f"{row['ms_per_page']:.1f} | {row['start_rss_kib'] / 1024:.1f} MiB | "
                f"{row['peak_rss_kib'] / 1024:.1f} MiB | {row['idle_rss_kib'] / 1024:.1f} MiB | "
                f"{row.get('idle_lazyfree_kib', 0) / 1024:.1f} MiB | {held(row) / 1024:.1f} MiB | "
                f"{row['cached_kib'] / 1024:.1f} MiB |")
        lines.append("")
        lines.append("Offered to the kernel: the pool's kept blocks once no render is in flight "
                     "(`MADV_FREE`, `LazyFree` in `/proc/self/smaps_rollup`), which the kernel takes "
                     "when it needs the memory and which are unmapped by the first large allocation "
                     "after 2 seconds.")
        lines.append("")

    targets = []
    if steady:
        worst = max(steady, key=lambda r: r["faults_per_page"])
        targets.append(("steady state, every allocator, 1 and 2 threads: ≤ 500 page faults per page",
                        f"at most {worst['faults_per_page']:.0f} ({worst['allocator'].label}, "
                        f"{worst['threads']} thread{'s' if worst['threads'] > 1 else ''})",
                        worst["faults_per_page"] <= 500))
        rest = max(held(r) - r["start_rss_kib"] - r["cached_kib"] for r in steady) / 1024
        targets.append(("5 s idle: held ≤ RSS at start + the caches' contents + 16 MiB",
                        f"at most +{rest:.1f} MiB beyond the caches", rest <= 16))
    if tuned:
        for a in allocators:
            if a.key not in ("jemalloc", "scudo"):
                continue
            ratios = [per_page[("all", extract_key(t, a))] / per_page[("all", extract_key(t, tuned))]
                      for t in (1, 2)]
            targets.append((f"{a.label}: extract per page ≤ 1.15× glibc tuned (1, 2 threads)",
                            ", ".join(fmt_ratio(r) for r in ratios), max(ratios) <= 1.15))
    render_path = ""
    if all(k in bench for k in ("BM_Render", "BM_RenderRgb24", "BM_ArgbRowToRgb")):
        # Each part of the render path on its own, next to the whole difference: they are not
        # additive with it (the benchmarks run one document, the extract all of them).
        argb = bench_ms(bench["BM_Render"]) - bench_ms(bench["BM_RenderRgb24"])
        render_path = (f" (the render path: ARGB32 rather than RGB24 in poppler {argb:+.1f} ms, "
                       f"its conversion to RGB rows {bench_ms(bench['BM_ArgbRowToRgb']):.1f} ms a "
                       f"page; the whole difference "
                       f"{per_page[('all', 'pdftoppm')] * (ext1 - 1):+.1f} ms a page)")
    targets.append(("extract, 1 thread, per page ≤ 1.0× pdftoppm", fmt_ratio(ext1) + render_path,
                    ext1 <= 1.0))
    targets.append(("extract, 2 threads, per page ≤ 0.75× pdftoppm", fmt_ratio(ext2), ext2 <= 0.75))
    if first_view:
        ratio = first_view[0] / first_view[1]
        targets.append(("first view of a page of an open document ≤ 0.40× a pdftoppm run of that page",
                        f"{fmt_ratio(ratio)} ({first_view[0]:.1f} / {first_view[1]:.1f} ms)", ratio <= 0.40))
    if "BM_EncodeJpeg" in bench and "BM_EncodeFloorBgrx" in bench:
        enc = bench_ms(bench["BM_EncodeJpeg"]) / bench_ms(bench["BM_EncodeFloorBgrx"])
        targets.append(("EncodeJpeg ≤ 1.15× libjpeg-turbo from BGRX",
                        f"{fmt_ratio(enc)} ({bench_ms(bench['BM_EncodeJpeg']):.2f} / "
                        f"{bench_ms(bench['BM_EncodeFloorBgrx']):.2f} ms)", enc <= 1.15))
    read_key = "BM_OpenReadClose/chunk:65536"
    if read_key in bench and "BM_MemcpyPage" in bench:
        bw = bench[read_key]["bytes_per_second"] / bench["BM_MemcpyPage"]["bytes_per_second"]
        targets.append(("cached page, Open + 64 KiB reads + Close ≥ 0.5× memcpy bandwidth",
                        f"{bw:.2f}× ({bench[read_key]['bytes_per_second'] / 2**30:.1f} / "
                        f"{bench['BM_MemcpyPage']['bytes_per_second'] / 2**30:.1f} GiB/s)", bw >= 0.5))
    for threads in (1, 2):
        mine = [m for m in memory if m["threads"] == threads]
        if not mine:
            continue
        peak_ok = all(m["peak_kb"] < m["budget_kb"] for m in mine)
        growth_ok = all(growth_mib(m) is not None and growth_mib(m) <= 1.0 for m in mine)
        plural = "s" if threads > 1 else ""
        targets.append((f"extract, {threads} thread{plural}: peak RSS < file + 8 pages + 2 bitmaps + 40 MiB",
                        ", ".join(f"{m['peak_kb'] / 1024:.0f} of {m['budget_kb'] / 1024:.0f} MiB"
                                  for m in mine), peak_ok))
        targets.append((f"extract, {threads} thread{plural}: RSS growth from page 50 to page 300 ≤ 1 MiB",
                        ", ".join(f"{growth_mib(m):+.1f} MiB" if growth_mib(m) is not None else "–"
                                  for m in mine), growth_ok))
    lines.append("### Targets (one run)")
    lines.append("")
    lines.append("| target | measured | holds |")
    lines.append("|---|---|---|")
    for name, value, ok in targets:
        lines.append(f"| {name} | {value} | {'yes' if ok else '**no**'} |")
    lines.append("")

    if memory:
        lines.append("### Memory of an extract (pdfpages, the tool as host; RSS sampled every 10 ms "
                     "against the pages written so far)")
        lines.append("")
        lines.append("| document | pages | threads | peak RSS | budget | highest RSS up to page 50 | "
                     "up to page 300 | growth | pdftoppm peak |")
        lines.append("|---|---|---|---|---|---|---|---|---|")
        for m in memory:
            d = m["doc"]
            at50, at300 = m["at"].get(50), m["at"].get(300)
            lines.append(
                f"| {d.name} | {d.pages} | {m['threads']} | {m['peak_kb'] / 1024:.1f} MiB | "
                f"{m['budget_kb'] / 1024:.1f} MiB | "
                f"{at50 / 1024:.1f} MiB | {at300 / 1024:.1f} MiB | {growth_mib(m):+.1f} MiB | "
                f"{m['pdftoppm_mib']:.0f} MiB |" if at50 and at300 else
                f"| {d.name} | {d.pages} | {m['threads']} | {m['peak_kb'] / 1024:.1f} MiB | "
                f"{m['budget_kb'] / 1024:.1f} MiB | – | – | – | {m['pdftoppm_mib']:.0f} MiB |")
        lines.append("")
        lines.append("Budget: file size + the 8 largest pages as JPEG + 2 bitmaps of the largest page "
                     "(width × height × 4 bytes) + 40 MiB. " + " ".join(
                         f"{m['doc'].name}: file {m['doc'].size / 2**20:.2f} MiB, largest page "
                         f"{m['largest_jpeg'] / 1024:.0f} KiB, bitmap {m['bitmap_bytes'] / 2**20:.1f} MiB."
                         for m in memory if m["threads"] == 1))
        lines.append("")

    if bench:
        lines.append(f"### Google Benchmark (median of {args.bench_reps}, CPU time; engine "
                     f"benchmarks on {max(docs, key=lambda d: d.pages).name})")
        lines.append("")
        lines.append("| benchmark | time | rate |")
        lines.append("|---|---|---|")
        for name, b in bench.items():
            t = bench_ms(b)
            shown = f"{t:.2f} ms" if t >= 0.1 else f"{t * 1000:.2f} µs" if t >= 1e-4 else f"{t * 1e6:.0f} ns"
            rate = ""
            if "bytes_per_second" in b:
                rate = f"{b['bytes_per_second'] / 2**30:.1f} GiB/s"
            elif "items_per_second" in b:
                rate = f"{b['items_per_second'] / 1e6:.2f} M/s"
            elif "Mpx/s" in b:
                rate = f"{b['Mpx/s']:.0f} Mpx/s"
            lines.append(f"| {name.replace('BM_', '')} | {shown} | {rate} |")
        lines.append("")

    lines.append("Documents: " + "; ".join(f"{d.name} ({d.source})" for d in docs) + ".")
    if notes:
        lines.append("")
        lines.append("Output sizes: " + "; ".join(notes) + ".")
    lines.append("")
    lines.append("Machine: " + "; ".join(machine_summary()) + ".")
    table = "\n".join(lines) + "\n"

    # ---- files
    with open(os.path.join(args.out, "runs.csv"), "w", newline="") as f:
        w = csv.DictWriter(f, fieldnames=list(runs[0].keys()))
        w.writeheader()
        w.writerows(runs)
    with open(os.path.join(args.out, "table.md"), "w") as f:
        f.write(table)
    if bench:
        with open(os.path.join(args.out, "benchmarks.json"), "w") as f:
            json.dump(bench, f, indent=1)
    png = write_chart(args.out, allocators, tools, per_page)
    print(table)
    log(f"compare: wrote {args.out}/table.md, runs.csv, per-page.dat, performance.png")

    if args.update_docs:
        doc_path = os.path.join(repo, "docs", "performance.md")
        text = open(doc_path).read()
        start, end = text.find(BEGIN_MARK), text.find(END_MARK)
        if start < 0 or end < start:
            sys.exit(f"compare: {doc_path} has no {BEGIN_MARK} … {END_MARK} block")
        text = text[:start + len(BEGIN_MARK)] + "\n" + table + text[end:]
        with open(doc_path, "w") as f:
            f.write(text)
        shutil.copyfile(png, os.path.join(repo, "docs", "performance.png"))
        log(f"compare: updated {doc_path} and docs/performance.png")


if __name__ == "__main__":
    main()
