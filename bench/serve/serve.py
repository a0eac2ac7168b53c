#!/usr/bin/env python3
"""pdfpages serve under wrk, and an uncached page served against `pdfpages cat`, in one run.

Serves a folder of Debian's PDF manuals (bzip2-doc, libtasn1-doc; tools/setup.sh installs them)
from /dev/shm with the built program on 127.0.0.1, then:

- wrk at 1, 4 and 16 connections (each kept open, as a reader app keeps it) on
  cached pages: one page over and over, which the add-on keeps rendered;
  uncached pages: every page of a 36-page manual in turn, more than the 8 pages the add-on
    keeps, each wrk thread half a book apart, the PDF's time moved before each run, so every
    request renders its page;
  thumbnails: the thumbnail of every PDF in turn, which the server keeps once made.
- the same pages of the manual, one at a time: `pdfpages cat FILE ENTRY` (a process that loads
  the add-on and the PDF, renders the page and writes it), and the server on a connection kept
  open, for the page uncached with its PDF loaded, and for the page of a copy of the PDF that is
  no longer loaded either (four copies in turn, more than the 3 PDFs the add-on keeps): the
  work of `cat` without its process. Rounds interleave the three so that other work on the
  machine falls on all alike.

Prints a Markdown table with the load average seen; --update-docs also writes it into
docs/serve-performance.md between its markers.
"""

import argparse
import gzip
import http.client
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DOCS = os.path.join(REPO, "docs", "serve-performance.md")
MANUALS = {
    "tasn1.pdf": "/usr/share/doc/libtasn1-doc/libtasn1.pdf",
    "bzip2.pdf": "/usr/share/doc/bzip2/manual.pdf.gz",
}
COPIES = 4  # of tasn1.pdf, for a PDF that is no longer loaded: the add-on keeps 3
CLIENTS = (1, 4, 16)


def load_average():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


class Loads:
    """The 1-minute load averages seen before and after each measurement."""

    def __init__(self):
        self.seen = []

    def around(self, run):
        self.seen.append(load_average())
        result = run()
        self.seen.append(load_average())
        return result

    def text(self):
        return f"{min(self.seen):.2f}–{max(self.seen):.2f}"


def library(work):
    folder = os.path.join(work, "library")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(folder)
    for name, source in MANUALS.items():
        if not os.path.exists(source):
            sys.exit(f"serve.py: {source} is missing; run tools/setup.sh")
        opener = gzip.open if source.endswith(".gz") else open
        with opener(source, "rb") as src, open(os.path.join(folder, name), "wb") as dst:
            shutil.copyfileobj(src, dst)
    for k in range(1, COPIES + 1):
        shutil.copyfile(os.path.join(folder, "tasn1.pdf"), os.path.join(folder, f"copy{k}.pdf"))
    return folder


def start_server(pdfpages, addon, folder, work):
    out = open(os.path.join(work, "server.out"), "w+")
    err = open(os.path.join(work, "server.err"), "w")
    command = [pdfpages] + (["--addon", addon] if addon else [])
    server = subprocess.Popen(command + ["serve", folder, "--listen", "127.0.0.1:0"],
                              stdout=out, stderr=err)
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        out.seek(0)
        found = re.search(r"http://127\.0\.0\.1:(\d+)/", out.read())
        if found:
            return server, int(found.group(1))
        if server.poll() is not None:
            break
        time.sleep(0.05)
    server.kill()
    sys.exit("serve.py: the server did not start; see " + err.name)


def page_count(pdfpages, addon, pdf):
    command = [pdfpages] + (["--addon", addon] if addon else []) + ["ls", pdf]
    listing = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    return len([line for line in listing.splitlines() if line.strip()])


def lua_cycle(work, name, paths):
    """A wrk script that requests `paths` in turn, each wrk thread starting half of them on."""
    script = os.path.join(work, name + ".lua")
    with open(script, "w") as f:
        f.write("paths = {" + ", ".join(f'"{p}"' for p in paths) + "}\n")
        f.write("local threads = 0\n"
                "function setup(thread)\n"
                "  thread:set(\"offset\", threads * math.floor(#paths / 2))\n"
                "  threads = threads + 1\n"
                "end\n"
                "i = 0\n"
                "function request()\n"
                "  local path = paths[(offset + i) % #paths + 1]\n"
                "  i = i + 1\n"
                "  return wrk.format(\"GET\", path)\n"
                "end\n")
    return script


def to_ms(value, unit):
    return float(value) * {"us": 0.001, "ms": 1.0, "s": 1000.0, "m": 60000.0}[unit]


def wrk(port, clients, seconds, path="/", script=None):
    command = ["wrk", "--latency", "-t", str(min(clients, 2)), "-c", str(clients), "-d",
               f"{seconds}s", "--timeout", "60s"]
    if script:
        command += ["-s", script]
    output = subprocess.run(command + [f"http://127.0.0.1:{port}{path}"], check=True,
                            capture_output=True, text=True).stdout
    result = {"rps": float(re.search(r"Requests/sec:\s+([\d.]+)", output).group(1)),
              "requests": int(re.search(r"(\d+) requests in", output).group(1))}
    for percent in ("50", "99"):
        found = re.search(rf"^\s+{percent}%\s+([\d.]+)(us|ms|s|m)\s*$", output, re.M)
        result["p" + percent] = to_ms(*found.groups())
    bad = re.search(r"Non-2xx or 3xx responses: (\d+)", output)
    errors = re.search(r"Socket errors: (.*)", output)
    if bad or errors:
        sys.exit("serve.py: wrk saw errors:\n" + output)
    return result


def cpu_ns(pid):
    """The CPU time of the threads that `pid` runs now, in nanoseconds (schedstat: exact, for
    one request on a connection kept open, whose thread lives on)."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except OSError:
            pass  # a thread that ended meanwhile
    return total


def process_cpu_us(pid):
    """The CPU time of `pid` so far, ended threads included, in µs (clock ticks: for long runs)."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1e6 / os.sysconf("SC_CLK_TCK")


def timed_get(connection, path, pid):
    """Wall and server CPU time of one GET, in ms."""
    cpu = cpu_ns(pid)
    start = time.perf_counter()
    connection.request("GET", path)
    response = connection.getresponse()
    body = response.read()
    elapsed = time.perf_counter() - start
    if response.status != 200 or not body:
        sys.exit(f"serve.py: {path} answered {response.status}")
    return elapsed * 1000, (cpu_ns(pid) - cpu) / 1e6


def timed_cat(pdfpages, addon, pdf, entry):
    """Wall and CPU time (user and system) of one `pdfpages cat`, in ms."""
    command = [pdfpages] + (["--addon", addon] if addon else []) + ["cat", pdf, entry]
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit(f"serve.py: pdfpages cat {pdf} {entry} failed")
    return elapsed * 1000, (usage.ru_utime + usage.ru_stime) * 1000


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--pdfpages", required=True, help="the built pdfpages program")
    parser.add_argument("--addon", help="the add-on (default: the one beside pdfpages)")
    parser.add_argument("--seconds", type=int, default=10, help="each wrk run (default 10)")
    parser.add_argument("--rounds", type=int, default=3,
                        help="rounds of the page-by-page comparison with cat (default 3)")
    parser.add_argument("--pages", type=int, default=10,
                        help="pages compared with cat, from the first (default 10)")
    parser.add_argument("--work", default="/dev/shm/pdfpages-serve-bench",
                        help="work folder, removed first (default on tmpfs)")
    parser.add_argument("--update-docs", action="store_true",
                        help="write the table into docs/serve-performance.md")
    args = parser.parse_args()

    folder = library(args.work)
    tasn1 = os.path.join(folder, "tasn1.pdf")
    pages = page_count(args.pdfpages, args.addon, tasn1)
    loads = Loads()
    server, port = start_server(args.pdfpages, args.addon, folder, args.work)
    try:
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
        cached = "/page/tasn1.pdf/0"
        timed_get(connection, cached, server.pid)
        uncached = lua_cycle(args.work, "uncached", [f"/page/tasn1.pdf/{p}" for p in range(pages)])
        pdfs = sorted(name for name in os.listdir(folder) if name.endswith(".pdf"))
        thumbs = [f"/thumb/{name}" for name in pdfs]
        thumbnails = lua_cycle(args.work, "thumbnails", thumbs)

        rows = []
        for what, path, script in (("cached page", cached, None),
                                   ("uncached page", "/", uncached),
                                   ("thumbnail (kept)", "/", thumbnails)):
            for clients in CLIENTS:
                if script is thumbnails and clients == CLIENTS[0]:
                    # Made once, on a connection of its own (the last one idled out).
                    maker = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
                    for thumb in thumbs:
                        timed_get(maker, thumb, server.pid)
                    maker.close()
                if script is uncached:
                    # A new time for the PDF: the pages that the last run left rendered are of
                    # an older version now, and every page of this run renders.
                    stamp = os.stat(tasn1).st_mtime + 60
                    os.utime(tasn1, (stamp, stamp))
                cpu = process_cpu_us(server.pid)
                result = loads.around(lambda: wrk(port, clients, args.seconds, path, script))
                result["cpu"] = (process_cpu_us(server.pid) - cpu) / max(result["requests"], 1)
                rows.append((what, clients, result))
                print(f"{what}, {clients} clients: {result['rps']:.1f}/s, "
                      f"p50 {result['p50']:.2f} ms, p99 {result['p99']:.2f} ms, "
                      f"{result['cpu']:.0f} µs CPU", file=sys.stderr)

        # Page by page against cat, on a new connection (the server closes one idle for 10 s).
        # The first round is untimed: it loads what a steady state has.
        connection.close()
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
        cat, warm, cold = ({p: [] for p in range(args.pages)} for _ in range(3))
        turn = 0
        for round_ in range(args.rounds + 1):
            for p in range(args.pages):
                entry = f"{p + 1:04d}.jpg"
                loads.seen.append(load_average())
                c = timed_cat(args.pdfpages, args.addon, tasn1, entry)
                w = timed_get(connection, f"/page/tasn1.pdf/{p}", server.pid)
                turn += 1
                d = timed_get(connection, f"/page/copy{turn % COPIES + 1}.pdf/{p}", server.pid)
                if round_ > 0:
                    cat[p].append(c)
                    warm[p].append(w)
                    cold[p].append(d)
        loads.seen.append(load_average())
    finally:
        server.terminate()
        server.wait(timeout=60)

    median = statistics.median
    lines = [f"Load average (1 min) during the run: {loads.text()}; "
             f"{os.cpu_count()} cores; wrk {args.seconds} s per row; "
             f"{args.rounds} rounds of {args.pages} pages against cat.", "",
             "| requests | clients | requests/s | p50 ms | p99 ms | server CPU µs a request |",
             "|---|---:|---:|---:|---:|---:|"]
    for what, clients, result in rows:
        lines.append(f"| {what} | {clients} | {result['rps']:.1f} | {result['p50']:.2f} | "
                     f"{result['p99']:.2f} | {result['cpu']:.0f} |")
    lines += ["", "Each cell: wall ms / CPU ms (cat: the process's user and system time; served: the "
              "server's threads, from /proc/PID/task/*/schedstat). Ratios against cat.", "",
              "| page of tasn1.pdf | `pdfpages cat` | served, PDF loaded | ratio | "
              "served, PDF not loaded | ratio |", "|---:|---:|---:|---:|---:|---:|"]

    def cell(times):
        return f"{times[0]:.1f} / {times[1]:.1f}"

    def ratio(a, b):
        return f"{a[0] / b[0]:.2f} / {a[1] / b[1]:.2f}"

    def medians(samples):
        return (median(t[0] for t in samples), median(t[1] for t in samples))

    totals = [[0.0, 0.0] for _ in range(3)]
    for p in range(args.pages):
        row = [medians(cat[p]), medians(warm[p]), medians(cold[p])]
        for total, times in zip(totals, row):
            total[0] += times[0]
            total[1] += times[1]
        c, w, d = row
        lines.append(f"| {p + 1} | {cell(c)} | {cell(w)} | {ratio(w, c)} | {cell(d)} | "
                     f"{ratio(d, c)} |")
    c, w, d = totals
    lines.append(f"| all | {cell(c)} | {cell(w)} | {ratio(w, c)} | {cell(d)} | {ratio(d, c)} |")
    table = "\n".join(lines) + "\n"
    print(table)
    if args.update_docs:
        with open(DOCS) as f:
            text = f.read()
        begin, end = "<!-- serve.py: begin -->\n", "<!-- serve.py: end -->"
        start = text.index(begin) + len(begin)
        text = text[:start] + table + text[text.index(end):]
        with open(DOCS, "w") as f:
            f.write(text)
        print("serve.py: wrote " + DOCS, file=sys.stderr)


if __name__ == "__main__":
    main()
