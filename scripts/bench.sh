#!/usr/bin/env bash
# Builds the benchmarks in Release (build-bench/, or $LEAFWRIGHT_BENCH_BUILD), runs them and prints
# the table: frames through the minimal host against the copy floor (the copy on one thread) measured
# in the same run, each step of a frame alone on one thread and on more, the growth with size, the
# kernels per region, frame setup and the targets; the table is also written into docs/benchmarks.md
# with the machine and its load (scripts/lib/bench-record.sh; LEAFWRIGHT_BENCH_WRITE=0 only prints it).
#   LEAFWRIGHT_BENCH_REPETITIONS  runs of each benchmark; the table shows their median (default 5)
# Further arguments go to the benchmark program, e.g. --benchmark_filter='frame/uint8'.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${LEAFWRIGHT_BENCH_BUILD:-build-bench}
repetitions=${LEAFWRIGHT_BENCH_REPETITIONS:-5}
command -v python3 >/dev/null || { echo "bench: python3 is needed to print the table" >&2; exit 1; }
. scripts/lib/bench-record.sh
bench_record_begin bench "$@"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLEAFWRIGHT_BENCH=ON -DLEAFWRIGHT_CLI=OFF >/dev/null
cmake --build "$build" --target lw_bench >&2

json="$build/bench.json"
# Repetitions interleaved in random order, so a burst of load elsewhere on the machine touches a
# few runs of many benchmarks rather than every run of one, and the medians stay comparable.
"$build/bench/lw_bench" --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true \
  --benchmark_out="$json" --benchmark_out_format=json "$@" >&2

bench_record python3 - "$json" <<'EOF'
import json, re, sys

data = json.load(open(sys.argv[1]))
cores = data["context"].get("num_cpus", 0)
runs = {}
for b in data["benchmarks"]:
    if b.get("aggregate_name", "median") != "median":
        continue
    name = re.sub(r"/real_time$", "", b.get("run_name", b["name"]))
    ms = b["real_time"] * {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
    runs[name] = dict(b, ms=ms)

def ms(name):
    return runs[name]["ms"] if name in runs else None

def cell(v, fmt):
    return "–" if v is None else fmt.format(v)

def threads_of(n):
    return int(n.split(":")[-1])

print(f"On {cores} CPUs; each figure the median of "
      f"{runs[next(iter(runs))].get('repetitions', 1) if runs else 0} interleaved runs.\n")

# Frames at 1080p, every depth and thread count, against the one-thread copy floor of the same depth
# and against the copy on as many threads.
print("| frame, 1920 × 1080 | time (ms) | MP/s | × copy floor | × copy, same threads | × 8-bit frame | parallel efficiency |")
print("|---|---:|---:|---:|---:|---:|---:|")
frames = sorted((n for n in runs if re.match(r"frame/\w+/1920x1080/threads:\d+$", n)),
                key=lambda n: (["uint8", "uint16", "float"].index(n.split("/")[1]), threads_of(n)))
for n in frames:
    depth, threads = n.split("/")[1], threads_of(n)
    copy = ms(f"copy/{depth}/1920x1080/threads:1")
    same = ms(f"copy/{depth}/1920x1080/threads:{threads}")
    one = ms(f"frame/{depth}/1920x1080/threads:1")
    eight = ms(f"frame/uint8/1920x1080/threads:{threads}")
    eff = one / (ms(n) * threads) if one and threads > 1 else None
    print(f"| {depth}, {threads} thread{'s' if threads > 1 else ''} | {ms(n):.2f} | {runs[n]['MP/s']:.1f} | "
          f"{cell(ms(n) / copy if copy else None, '{:.1f}')} | {cell(ms(n) / same if same else None, '{:.1f}')} | "
          f"{cell(ms(n) / eight if depth != 'uint8' and eight else None, '{:.2f}')} | {cell(eff, '{:.0%}')} |")

# Each step of a frame alone, on one thread and on more: how far each scales.
print("\n| step alone, 1920 × 1080 | threads | time (ms) | MP/s | speed-up over one thread |")
print("|---|---:|---:|---:|---:|")
steps = [n for n in runs if re.match(r"(copy|fill|resample|kernel|nobackpage)/\w+/1920x1080/threads:\d+$", n)]
for n in sorted(steps, key=lambda n: (n.split("/")[0], ["uint8", "uint16", "float"].index(n.split("/")[1]),
                                      threads_of(n))):
    one = ms(re.sub(r"threads:\d+$", "threads:1", n))
    print(f"| {'/'.join(n.split('/')[:2])} | {threads_of(n)} | {ms(n):.3f} | {runs[n]['MP/s']:.0f} | "
          f"{cell(one / ms(n) if one and threads_of(n) > 1 else None, '{:.1f}')} |")
for n in sorted(n for n in runs if n.startswith("unfolded/")):
    print(f"| {n.replace('/1920x1080', '')} | 1 | {ms(n):.3f} | {runs[n]['MP/s']:.0f} | – |")

# Growth with the pixel count: the cost of one layer pixel should not depend on the size.
print("\n| 8-bit frame by size | time (ms) | ns per pixel | × 1080p per pixel | × copy floor |")
print("|---|---:|---:|---:|---:|")
sizes = {"1280x720": 1280 * 720, "1920x1080": 1920 * 1080, "3840x2160": 3840 * 2160}
for n in sorted((n for n in runs if re.match(r"frame/uint8/\d+x\d+/threads:\d+$", n)),
                key=lambda n: (threads_of(n), sizes[n.split("/")[2]])):
    size, threads = n.split("/")[2], n.split(":")[-1]
    per = ms(n) * 1e6 / sizes[size]
    ref = ms(f"frame/uint8/1920x1080/threads:{threads}")
    copy = ms(f"copy/uint8/{size}/threads:1")
    print(f"| {size}, {threads} thread{'s' if threads != '1' else ''} | {ms(n):.2f} | {per:.2f} | "
          f"{cell(per / (ref * 1e6 / sizes['1920x1080']) if ref else None, '{:.2f}')} | "
          f"{cell(ms(n) / copy if copy else None, '{:.1f}')} |")

print("\n| kernel alone, one thread | flat (ns/px) | curl (ns/px) | outside (ns/px) |")
print("|---|---:|---:|---:|")
for depth in ["uint8", "uint16", "float"]:
    vals = [runs.get(f"kernel/{depth}/{r}", {}).get("ns/px") for r in ["flat", "curl", "outside"]]
    if any(v is not None for v in vals):
        print(f"| {depth} | " + " | ".join(cell(v, "{:.1f}") for v in vals) + " |")

# A movie's frame made into 8-bit pixels for ffmpeg: the one pass against the steps it replaced.
passes = [n for n in runs if n.startswith("movieframe/onepass/")]
if passes:
    print("\n| movie frame to 8 bits over black, 1920 × 1080 | threads | time (ms) | × faster than the steps |")
    print("|---|---:|---:|---:|")
    for depth in ["uint8", "uint16", "float"]:
        steps = ms(f"movieframe/twopasses/{depth}/1920x1080")
        if steps:
            print(f"| {depth}, the steps (onLayer, convertDepth, over black) | 1 | {steps:.2f} | 1 |")
        for n in sorted((n for n in passes if n.split("/")[2] == depth), key=threads_of):
            print(f"| {depth}, one pass | {threads_of(n)} | {ms(n):.2f} | "
                  f"{cell(steps / ms(n) if steps else None, '{:.1f}')} |")

setup = [n for n in runs if n.startswith("setup/")]
for n in setup:
    print(f"\nFrame setup alone, {n.split('/')[-1].replace('x', ' × ')} layer: {ms(n) * 1e3:.0f} µs.")

# The targets, from the figures above.
def check(ok, text):
    print(f"- {'met' if ok else 'NOT met'}: {text}")

print("\nTargets:")
all_threads = max((threads_of(n) for n in frames), default=1)
for size, limit in [("1920x1080", 7), ("3840x2160", 3.5)]:
    t, c = ms(f"frame/uint8/{size}/threads:{all_threads}"), ms(f"copy/uint8/{size}/threads:1")
    if t and c:
        check(t / c <= limit, f"{size} 8-bit on {all_threads} threads at {t / c:.1f} × the copy floor (at most {limit})")
one8 = runs.get("frame/uint8/1920x1080/threads:1")
if one8:
    check(one8["MP/s"] >= 75, f"1080p 8-bit on one thread at {one8['MP/s']:.0f} MP/s (at least 75)")
for n in frames:
    depth, threads = n.split("/")[1], threads_of(n)
    limit = 0.7 if threads == 4 else 0.5 if threads == all_threads else None
    if depth == "uint8" and limit and ms("frame/uint8/1920x1080/threads:1"):
        eff = ms("frame/uint8/1920x1080/threads:1") / (ms(n) * threads)
        check(eff >= limit, f"8-bit parallel efficiency {eff:.0%} on {threads} threads (at least {limit:.0%})")
for depth, limit in [("float", 2), ("uint16", 1.5)]:
    a, b = ms(f"frame/{depth}/1920x1080/threads:{all_threads}"), ms(f"frame/uint8/1920x1080/threads:{all_threads}")
    if a and b:
        check(a / b <= limit, f"{depth} at {a / b:.2f} × the 8-bit frame on {all_threads} threads (at most {limit})")
per = [ms(f"frame/uint8/{s}/threads:1") * 1e6 / p for s, p in sizes.items() if ms(f"frame/uint8/{s}/threads:1")]
if len(per) == 3:
    spread = max(per) / min(per) - 1
    check(spread <= 0.15, f"cost per pixel on one thread within {spread:.0%} from 720p to 2160p (at most 15 %)")
EOF
