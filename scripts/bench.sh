#!/usr/bin/env bash
# Builds the benchmarks in Release (build-bench/, or $LEAFWRIGHT_BENCH_BUILD), runs them and prints
# the table: frames through the minimal host against the copy floor measured in the same run, the
# floors, the growth with size, the kernels per region, frame setup, and the targets.
#   LEAFWRIGHT_BENCH_REPETITIONS  runs of each benchmark; the table shows their median (default 5)
# Further arguments go to the benchmark program, e.g. --benchmark_filter='frame/uint8'.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${LEAFWRIGHT_BENCH_BUILD:-build-bench}
repetitions=${LEAFWRIGHT_BENCH_REPETITIONS:-5}
command -v python3 >/dev/null || { echo "bench: python3 is needed to print the table" >&2; exit 1; }

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLEAFWRIGHT_BENCH=ON -DLEAFWRIGHT_CLI=OFF >/dev/null
cmake --build "$build" --target lw_bench

json="$build/bench.json"
# Repetitions interleaved in random order, so a burst of load elsewhere on the machine touches a
# few runs of many benchmarks rather than every run of one, and the medians stay comparable.
"$build/bench/lw_bench" --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true \
  --benchmark_out="$json" --benchmark_out_format=json "$@" >&2

python3 - "$json" <<'EOF'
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

print(f"Measured on {cores} cores; each figure the median of "
      f"{runs[next(iter(runs))].get('repetitions', 1) if runs else 0} runs.\n")

# Frames at 1080p, every depth and thread count, against the copy floor of the same depth.
print("| frame, 1920 × 1080 | time (ms) | MP/s | × copy floor | × 8-bit frame | parallel efficiency |")
print("|---|---:|---:|---:|---:|---:|")
frames = sorted((n for n in runs if re.match(r"frame/\w+/1920x1080/threads:\d+$", n)),
                key=lambda n: (["uint8", "uint16", "float"].index(n.split("/")[1]), int(n.split(":")[-1])))
for n in frames:
    depth, threads = n.split("/")[1], int(n.split(":")[-1])
    copy = ms(f"copy/{depth}/1920x1080")
    one = ms(f"frame/{depth}/1920x1080/threads:1")
    eight = ms(f"frame/uint8/1920x1080/threads:{threads}")
    eff = one / (ms(n) * threads) if one and threads > 1 else None
    print(f"| {depth}, {threads} thread{'s' if threads > 1 else ''} | {ms(n):.2f} | {runs[n]['MP/s']:.1f} | "
          f"{cell(ms(n) / copy if copy else None, '{:.1f}')} | "
          f"{cell(ms(n) / eight if depth != 'uint8' and eight else None, '{:.2f}')} | {cell(eff, '{:.0%}')} |")

print("\n| floor, 1920 × 1080 | time (ms) | MP/s |")
print("|---|---:|---:|")
for n in sorted(n for n in runs if re.match(r"(copy|unfolded|resample)/\w+/1920x1080", n)):
    print(f"| {n.replace('/1920x1080', '')} | {ms(n):.3f} | {runs[n]['MP/s']:.0f} |")

# Growth with the pixel count: the cost of one layer pixel should not depend on the size.
print("\n| 8-bit frame by size | time (ms) | ns per pixel | × 1080p per pixel | × copy floor |")
print("|---|---:|---:|---:|---:|")
sizes = {"1280x720": 1280 * 720, "1920x1080": 1920 * 1080, "3840x2160": 3840 * 2160}
for n in sorted((n for n in runs if re.match(r"frame/uint8/\d+x\d+/threads:\d+$", n)),
                key=lambda n: (int(n.split(":")[-1]), sizes[n.split("/")[2]])):
    size, threads = n.split("/")[2], n.split(":")[-1]
    per = ms(n) * 1e6 / sizes[size]
    ref = ms(f"frame/uint8/1920x1080/threads:{threads}")
    copy = ms(f"copy/uint8/{size}")
    print(f"| {size}, {threads} thread{'s' if threads != '1' else ''} | {ms(n):.2f} | {per:.2f} | "
          f"{cell(per / (ref * 1e6 / sizes['1920x1080']) if ref else None, '{:.2f}')} | "
          f"{cell(ms(n) / copy if copy else None, '{:.1f}')} |")

print("\n| kernel alone, one thread | flat (ns/px) | curl (ns/px) | outside (ns/px) |")
print("|---|---:|---:|---:|")
for depth in ["uint8", "uint16", "float"]:
    vals = [runs.get(f"kernel/{depth}/{r}", {}).get("ns/px") for r in ["flat", "curl", "outside"]]
    if any(v is not None for v in vals):
        print(f"| {depth} | " + " | ".join(cell(v, "{:.1f}") for v in vals) + " |")

setup = [n for n in runs if n.startswith("setup/")]
for n in setup:
    print(f"\nFrame setup alone, {n.split('/')[-1].replace('x', ' × ')} layer: {ms(n) * 1e3:.0f} µs.")

# The targets, from the figures above.
def check(ok, text):
    print(f"- {'met' if ok else 'NOT met'}: {text}")

print("\nTargets:")
all_threads = max((int(n.split(":")[-1]) for n in frames), default=1)
t8 = ms(f"frame/uint8/1920x1080/threads:{all_threads}")
copy8 = ms("copy/uint8/1920x1080")
if t8 and copy8:
    check(t8 / copy8 <= 8, f"1080p 8-bit on {all_threads} threads at {t8 / copy8:.1f} × the copy floor (at most 8)")
one8 = runs.get("frame/uint8/1920x1080/threads:1")
if one8:
    check(one8["MP/s"] >= 100, f"1080p 8-bit on one thread at {one8['MP/s']:.0f} MP/s (at least 100)")
for depth, limit in [("float", 2.5), ("uint16", 1.5)]:
    for threads in sorted({1, all_threads}):
        a, b = ms(f"frame/{depth}/1920x1080/threads:{threads}"), ms(f"frame/uint8/1920x1080/threads:{threads}")
        if a and b:
            check(a / b <= limit, f"{depth} at {a / b:.2f} × the 8-bit frame on {threads} thread(s) (at most {limit})")
for n in frames:
    depth, threads = n.split("/")[1], int(n.split(":")[-1])
    if depth == "uint8" and threads > 1 and ms("frame/uint8/1920x1080/threads:1"):
        eff = ms("frame/uint8/1920x1080/threads:1") / (ms(n) * threads)
        check(eff >= 0.75, f"8-bit parallel efficiency {eff:.0%} on {threads} threads (at least 75 %)")
per = [ms(f"frame/uint8/{s}/threads:1") * 1e6 / p for s, p in sizes.items() if ms(f"frame/uint8/{s}/threads:1")]
if len(per) == 3:
    spread = max(per) / min(per) - 1
    check(spread <= 0.15, f"cost per pixel on one thread within {spread:.0%} from 720p to 2160p (at most 15 %)")
EOF
