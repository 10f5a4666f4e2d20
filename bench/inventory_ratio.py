#!/usr/bin/env python3
"""GET /report over a large folder against the readdir+stat loop beside it.

  bench/inventory_ratio.py [--files N] [--rounds R] LOOP BINARY...

LOOP is the bench helper list_folder (readdir and an fstatat per entry);
each BINARY is a quillmere build. One folder of N files of 1 KiB (default
100 000) is made once and listed by all of them. Every round runs the loop
and then each server's GET /report (curl's time_total), in turn, so that a
drift of the machine falls on all alike. Prints per binary the median time,
its spread (lowest-highest) and the median of the per-round ratios to the
loop. Loopback only; every server is a child stopped by its PID.
"""
import argparse
import os
import statistics
import subprocess
import tempfile

from fresh_server import start as start_server


def start(work, binary, folder):
    os.makedirs(work)
    return start_server(work, binary, folder)


def loop_seconds(loop, folder, files):
    out = subprocess.run([loop, folder], capture_output=True, text=True, check=True).stdout.split()
    if int(out[1]) != files:
        raise SystemExit(f"the loop saw {out[1]} entries")
    return float(out[5])


def report_seconds(port, answer, files):
    out = subprocess.run(["curl", "-sS", "--max-time", "120", "-o", answer, "-w",
                          "%{http_code} %{time_total}", f"http://127.0.0.1:{port}/report"],
                         capture_output=True, text=True, check=True).stdout.split()
    with open(answer, "rb") as f:
        listed = f.read().count(b"<li>")
    if out[0] != "200" or listed != files:
        raise SystemExit(f"GET /report: status {out[0]}, {listed} of {files} listed")
    return float(out[1])


def fill(folder, files):
    os.makedirs(folder)
    block = os.urandom(1024)
    for i in range(files):
        with open(os.path.join(folder, f"file-{i:06d}"), "wb") as f:
            f.write(block)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--files", type=int, default=100_000)
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("loop")
    parser.add_argument("binaries", nargs="+")
    args = parser.parse_args()
    args.loop = os.path.abspath(args.loop)
    args.binaries = [os.path.abspath(b) for b in args.binaries]
    with tempfile.TemporaryDirectory(prefix="qm-inventory-") as work:
        folder = os.path.join(work, "files")
        fill(folder, args.files)
        servers = []
        try:
            for i, binary in enumerate(args.binaries):
                servers.append(start(os.path.join(work, f"server{i}"), binary, folder))
            answer = os.path.join(work, "answer")
            for _, port in servers:  # a first look warms each server's threads
                report_seconds(port, answer, args.files)
            loops, times = [], [[] for _ in servers]
            for _ in range(args.rounds):
                loops.append(loop_seconds(args.loop, folder, args.files))
                for i, (_, port) in enumerate(servers):
                    times[i].append(report_seconds(port, answer, args.files))
        finally:
            for proc, _ in servers:
                proc.terminate()
                proc.wait(timeout=30)
    ms = lambda v: f"{v * 1000:.1f}"
    print(f"loop: median {ms(statistics.median(loops))} ms "
          f"({ms(min(loops))}-{ms(max(loops))})")
    for binary, t in zip(args.binaries, times):
        ratios = sorted(a / b for a, b in zip(t, loops))
        print(f"{binary}: median {ms(statistics.median(t))} ms ({ms(min(t))}-{ms(max(t))}), "
              f"÷ loop {statistics.median(ratios):.2f} ({ratios[0]:.2f}-{ratios[-1]:.2f})")


if __name__ == "__main__":
    main()
