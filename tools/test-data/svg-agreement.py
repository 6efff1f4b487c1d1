#!/usr/bin/python3
"""Agreement of svg2png with rsvg-convert over the real drawings of Debian's packages
(tools/test-data/debian-svg.sh): each drawing drawn by both at our size, on white, and the
share of pixels whose channels differ by more than 32/255. Prints the median, 90th and 99th
percentiles and the maximum, over every file and over the files without the features we
skip on purpose (gradients are drawn flat, text and images are not drawn), the worst files,
and every file we refused; writes one line a file to the CSV given (default: stdout only).

  tools/test-data/svg-agreement.py [--svg2png BIN] [--jobs N] [--csv FILE] [--worst DIR] [PACKAGE...]
"""
import argparse
import concurrent.futures
import gzip
import os
import subprocess
import sys
import tempfile
import time

import numpy as np
from PIL import Image

root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
data = os.path.join(root, ".cache", "test-data", "debian-svg")
ap = argparse.ArgumentParser()
ap.add_argument("--svg2png", default=os.path.join(root, "build", "bin", "svg2png"))
ap.add_argument("--jobs", type=int, default=4)
ap.add_argument("--csv")
ap.add_argument("--worst", help="folder for side-by-side pictures of the worst five fair files")
ap.add_argument("packages", nargs="*")
args = ap.parse_args()
packages = args.packages or sorted(p for p in os.listdir(data) if p != "debs")
work = tempfile.mkdtemp(prefix="svg-agreement-")


def files():
    for package in packages:
        for folder, _, names in os.walk(os.path.join(data, package)):
            for name in sorted(names):
                if name.endswith(".svg") or name.endswith(".svgz"):
                    yield package, os.path.join(folder, name)


def skipped_features(text):
    return [w for w, marks in (("gradient", ("Gradient",)), ("text", ("<text", ":text")), ("image", ("<image", ":image")),
                               ("filter", ("<filter",)), ("mask", ("<mask",)), ("pattern", ("<pattern",)),
                               ("marker", ("<marker",))) if any(m in text for m in marks)]


def one(job):
    index, package, path = job
    with open(path, "rb") as f:
        raw = f.read()
    if path.endswith(".svgz"):
        raw = gzip.decompress(raw)
    svg = os.path.join(work, "%d.svg" % index)
    with open(svg, "wb") as f:
        f.write(raw)
    text = raw.decode("utf-8", "replace")
    ours, theirs = os.path.join(work, "%d-ours.png" % index), os.path.join(work, "%d-rsvg.png" % index)
    start = time.monotonic()
    r = subprocess.run([args.svg2png, svg, ours], capture_output=True, text=True, timeout=120)
    elapsed = time.monotonic() - start
    row = {"package": package, "file": os.path.relpath(path, data), "skips": skipped_features(text), "seconds": elapsed}
    if r.returncode != 0:
        row["error"] = (r.stderr.strip().split(": ")[-1] or "failed")[:80]
        return row
    a = np.asarray(Image.open(ours).convert("RGB"), dtype=np.int16)
    h, w = a.shape[:2]
    r = subprocess.run(["rsvg-convert", "-w", str(w), "-h", str(h), "-b", "white", "-o", theirs, svg],
                       capture_output=True, timeout=300)
    if r.returncode != 0:
        row["error"] = "rsvg-convert failed"
        return row
    b = np.asarray(Image.open(theirs).convert("RGB"), dtype=np.int16)
    if b.shape != a.shape:
        row["error"] = "rsvg-convert gave %dx%d for %dx%d" % (b.shape[1], b.shape[0], w, h)
        return row
    row["share"] = float((np.abs(a - b).max(axis=2) > 32).mean())
    row["size"] = "%dx%d" % (w, h)
    row["ours"], row["theirs"] = ours, theirs
    return row


jobs = [(i, p, f) for i, (p, f) in enumerate(files())]
with concurrent.futures.ProcessPoolExecutor(args.jobs) as pool:
    rows = list(pool.map(one, jobs, chunksize=4))

out = open(args.csv, "w") if args.csv else None
if out:
    out.write("package,file,size,share,seconds,skips,error\n")
    for r in rows:
        out.write('%s,"%s",%s,%s,%.3f,%s,"%s"\n' % (r["package"], r["file"], r.get("size", ""),
                  "%.5f" % r["share"] if "share" in r else "", r["seconds"], "+".join(r["skips"]), r.get("error", "")))


def summary(name, shares):
    if not shares:
        print("%-34s no files" % name)
        return
    q = np.percentile(shares, [50, 90, 99]) * 100
    print("%-34s %5d files  median %6.3f%%  p90 %6.3f%%  p99 %6.3f%%  max %6.3f%%" % (name, len(shares), q[0], q[1], q[2], max(shares) * 100))


compared = [r for r in rows if "share" in r]
fair = [r for r in compared if not r["skips"]]
print("%d files, %d compared, %d refused or failed" % (len(rows), len(compared), len(rows) - len(compared)))
summary("every compared file", [r["share"] for r in compared])
summary("without skipped features", [r["share"] for r in fair])
for package in packages:
    summary("  " + package + " (fair)", [r["share"] for r in fair if r["package"] == package])
print("worst five without skipped features:")
worst = sorted(fair, key=lambda r: -r["share"])[:5]
for r in worst:
    print("  %7.3f%%  %s" % (r["share"] * 100, r["file"]))
if args.worst:
    os.makedirs(args.worst, exist_ok=True)
    for k, r in enumerate(worst):
        a, b = Image.open(r["ours"]).convert("RGB"), Image.open(r["theirs"]).convert("RGB")
        both = Image.new("RGB", (a.width * 2 + 8, a.height), "red")
        both.paste(a, (0, 0))
        both.paste(b, (a.width + 8, 0))
        both.thumbnail((1600, 800))
        both.save(os.path.join(args.worst, "%d-%s.png" % (k + 1, os.path.basename(r["file"]).split(".")[0])))
print("refused or failed:")
for r in rows:
    if "error" in r:
        print("  %s: %s" % (r["file"], r["error"]))
seconds = sorted(r["seconds"] for r in rows)
print("svg2png wall time per file: median %.3f s, max %.3f s" % (seconds[len(seconds) // 2], seconds[-1]))
