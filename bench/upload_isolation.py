#!/usr/bin/env python3
"""How much large uploads disturb other clients, for one or more builds.

  bench/upload_isolation.py [--rounds R] [--mib M] [--uploads U] BINARY...

Per round and per BINARY, in turn (A B A B ...): GET / at 64 connections
(wrk -t2 --latency) for two seconds on a server at rest; then the same from
the start of U uploads of M MiB (default four of 1024 MiB, multipart with
curl -F) until all are answered, i.e. received, synced and published; then
one upload of M MiB alone. Prints per BINARY the medians (lowest-highest) of
the p99 at rest, the p99 and maximum under the uploads, the median of the
per-round ratio p99 under uploads / p99 at rest, the uploads' combined rate
and the single upload's rate. Each upload starts on a settled disk (sync -f).
Loopback only; every server and client is a child stopped by its PID.
"""
import argparse
import os
import re
import signal
import statistics
import subprocess
import tempfile
import time

from fresh_server import start as start_server

WRK = ["wrk", "-t2", "-c64", "--timeout", "5s", "--latency"]


def start(work, binary):
    os.makedirs(work)
    return start_server(work, binary, "files")


def wrk_ms(text):
    value, unit = re.fullmatch(r"([\d.]+)(us|ms|s)", text).groups()
    return float(value) * {"us": 1e-3, "ms": 1.0, "s": 1e3}[unit]


def wrk_figures(out):
    p99 = re.search(r"^\s*99%\s+(\S+)", out, re.M)
    latency = re.search(r"^\s*Latency\s+\S+\s+\S+\s+(\S+)", out, re.M)
    if not p99 or not latency:
        raise SystemExit("wrk printed no result:\n" + out)
    return wrk_ms(p99.group(1)), wrk_ms(latency.group(1))


def upload(port, big, name):
    return subprocess.Popen(
        ["curl", "-sS", "-H", "Expect:", "--max-time", "300", "-o", os.devnull, "-w",
         "%{http_code}", "-F", f"files=@{big};filename={name}", f"http://127.0.0.1:{port}/upload"],
        stdout=subprocess.PIPE, text=True)


def finish_uploads(uploads, folder, size):
    for i, u in enumerate(uploads):
        status = u.communicate()[0]
        path = os.path.join(folder, f"big{i}.bin")
        if status != "200" or os.path.getsize(path) != size:
            raise SystemExit(f"upload {i}: status {status}")
        os.remove(path)


def one_round(work, port, big, size, count):
    folder = os.path.join(work, "files")
    url = f"http://127.0.0.1:{port}/"
    idle = subprocess.run(WRK + ["-d2s", url], capture_output=True, text=True, timeout=60)
    idle_p99, _ = wrk_figures(idle.stdout)
    subprocess.run(["sync", "-f", folder], check=True)
    wrk = subprocess.Popen(WRK + ["-d300s", url], stdout=subprocess.PIPE, text=True)
    t0 = time.monotonic()
    uploads = [upload(port, big, f"big{i}.bin") for i in range(count)]
    for u in uploads:
        u.wait()
    busy_seconds = time.monotonic() - t0
    wrk.send_signal(signal.SIGINT)
    busy_p99, busy_max = wrk_figures(wrk.communicate(timeout=60)[0])
    finish_uploads(uploads, folder, size)
    subprocess.run(["sync", "-f", folder], check=True)
    t0 = time.monotonic()
    single = [upload(port, big, "big0.bin")]
    single[0].wait()
    single_seconds = time.monotonic() - t0
    finish_uploads(single, folder, size)
    mib = size / 2**20
    return {"idle_p99": idle_p99, "busy_p99": busy_p99, "busy_max": busy_max,
            "ratio": busy_p99 / idle_p99, "together": count * mib / busy_seconds,
            "single": mib / single_seconds}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--mib", type=int, default=1024)
    parser.add_argument("--uploads", type=int, default=4)
    parser.add_argument("binaries", nargs="+")
    args = parser.parse_args()
    binaries = [os.path.abspath(b) for b in args.binaries]
    results = {b: [] for b in binaries}
    with tempfile.TemporaryDirectory(prefix="qm-isolation-") as work:
        big = os.path.join(work, "big.bin")
        with open(big, "wb") as f:
            for _ in range(args.mib):
                f.write(os.urandom(2**20))
        size = os.path.getsize(big)
        servers = []
        try:
            for i, binary in enumerate(binaries):
                servers.append(start(os.path.join(work, f"server{i}"), binary))
            for r in range(args.rounds):
                for binary, (_, port) in zip(binaries, servers):
                    results[binary].append(
                        one_round(os.path.join(work, f"server{binaries.index(binary)}"), port,
                                  big, size, args.uploads))
                    print(f"round {r + 1} {binary}: " + ", ".join(
                        f"{k} {v:.3g}" for k, v in results[binary][-1].items()), flush=True)
        finally:
            for proc, _ in servers:
                proc.terminate()
                proc.wait(timeout=30)
    units = {"idle_p99": "ms", "busy_p99": "ms", "busy_max": "ms", "ratio": "×",
             "together": "MiB/s", "single": "MiB/s"}
    for binary in binaries:
        print(binary)
        for key, unit in units.items():
            values = [r[key] for r in results[binary]]
            print(f"  {key}: {statistics.median(values):.3g} {unit} "
                  f"({min(values):.3g}-{max(values):.3g})")


if __name__ == "__main__":
    main()
