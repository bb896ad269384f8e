#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""`vorel-tool km2 pack` beside the library's own write of the very same messages.

    bench/service/pack_versus_write.py BUILD_DIR [--lines 100000] [--rounds 5]

Writes pack_lines.py's lines to a temporary folder, then in each round times the tool packing them
(wall time of the whole process, standard input from the file) and runs bench_service's
writeKm2PackLines on the same file (encodeKm2 of the parsed lines, parsing not timed), the two
taking turns so that both see the same load. Prints each round, the ranges and the ratio, and
fails when the tool's file is not the size of the library's.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", type=Path, help="a build folder with tools/ and bench/service/")
    parser.add_argument("--lines", type=int, default=100000)
    parser.add_argument("--rounds", type=int, default=5)
    arguments = parser.parse_args()
    tool = arguments.build / "tools" / "vorel-tool"
    bench = arguments.build / "bench" / "service" / "bench_service"

    with tempfile.TemporaryDirectory() as folder:
        lines = Path(folder) / "lines.jsonl"
        packed = Path(folder) / "packed.km2"
        with open(lines, "wb") as out:
            subprocess.run([sys.executable, Path(__file__).with_name("pack_lines.py"), str(arguments.lines)],
                           stdout=out, check=True)
        tool_seconds, write_seconds = [], []
        for round_number in range(1, arguments.rounds + 1):
            with open(lines, "rb") as source:
                started = time.perf_counter()
                subprocess.run([tool, "km2", "pack", packed], stdin=source, check=True,
                               stderr=subprocess.DEVNULL)
                tool_seconds.append(time.perf_counter() - started)
            report = subprocess.run(
                [bench, f"--pack_lines={lines}", "--benchmark_filter=^writeKm2PackLines/",
                 "--benchmark_format=json"],
                check=True, capture_output=True, text=True)
            result = json.loads(report.stdout)["benchmarks"][0]
            write_seconds.append(result["real_time"] / 1000)
            if int(result["file_bytes"]) != packed.stat().st_size:
                sys.exit(f"the tool wrote {packed.stat().st_size} bytes, the library {int(result['file_bytes'])}")
            print(f"round {round_number}: tool {tool_seconds[-1]:.3f} s, library write "
                  f"{write_seconds[-1]:.3f} s, {tool_seconds[-1] / write_seconds[-1]:.2f} x, "
                  f"load {os.getloadavg()[0]:.1f}")
        ratios = sorted(t / w for t, w in zip(tool_seconds, write_seconds))
        print(f"tool {min(tool_seconds):.3f}-{max(tool_seconds):.3f} s, library write "
              f"{min(write_seconds):.3f}-{max(write_seconds):.3f} s, ratio per round "
              f"{ratios[0]:.2f}-{ratios[-1]:.2f} x (median {ratios[len(ratios) // 2]:.2f} x), "
              f"{packed.stat().st_size} bytes")


if __name__ == "__main__":
    main()
