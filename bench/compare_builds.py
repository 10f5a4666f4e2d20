#!/usr/bin/env python3
"""The costly workloads for several builds, side by side in the same rounds.

  bench/compare_builds.py [--rounds R] [--mib M] [--seconds S] [--only W,...] BINARY...

Per round, per workload and per BINARY in turn (A B A B ...), on a server of
each build started once: one upload of M MiB (default 1024, multipart with
curl -F, durable), its rate and the server's CPU per GiB; GET / with wrk at
64, 1000 and 10 000 connections for S seconds (2, 2 and 8 wrk threads), the
rate and the server's CPU per request; 200 POSTs of one 4 KiB file one after
another over one connection, and 1000 files of 4 KiB in one POST, the
seconds and the server's CPU per POST or file. Workloads: upload, get64,
get1000, get10000, sequential, few. Prints, per workload and figure, each
build's median and spread and the median of its per-round ratios to the
first BINARY. Each upload starts on a settled disk (sync -f). CPU is user +
system time of the whole server process from /proc/PID/stat. Loopback only;
every server and client is a child stopped by its PID.
"""
import argparse
import os
import re
import resource
import statistics
import subprocess
import tempfile
import time

from fresh_server import start as start_server

HERE = os.path.dirname(os.path.abspath(__file__))
BODY_HELPER = os.path.join(HERE, "..", "build", "bench", "bench", "multipart_body")
HZ = os.sysconf("SC_CLK_TCK")
WORKLOADS = ["upload", "get64", "get1000", "get10000", "sequential", "few"]


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return sum(int(x) for x in fields[11:15]) / HZ


def measured(proc, action):
    """Runs `action`; returns its seconds, the server's CPU seconds over it
    and what the action returned."""
    c0 = cpu_seconds(proc.pid)
    t0 = time.monotonic()
    result = action()
    seconds = time.monotonic() - t0
    return seconds, cpu_seconds(proc.pid) - c0, result


def curl(port, args, path="/upload"):
    out = subprocess.run(["curl", "-sS", "-H", "Expect:", "--max-time", "300"] + args +
                         [f"http://127.0.0.1:{port}{path}"],
                         capture_output=True, text=True, timeout=400)
    return out.stdout


def empty(folder):
    for name in os.listdir(folder):
        os.remove(os.path.join(folder, name))


def upload(proc, port, folder, big, size):
    subprocess.run(["sync", "-f", folder], check=True)
    seconds, cpu, status = measured(proc, lambda: curl(port, [
        "-o", os.devnull, "-w", "%{http_code}", "-F", f"files=@{big};filename=big.bin"]))
    if status != "200" or os.path.getsize(os.path.join(folder, "big.bin")) != size:
        raise SystemExit(f"upload: status {status}")
    empty(folder)
    return {"MiB/s": size / 2**20 / seconds, "CPU s/GiB": cpu * 2**30 / size}


def get_index(proc, port, connections, seconds):
    threads = 8 if connections > 2000 else 2
    command = ["wrk", f"-t{threads}", f"-c{connections}", f"-d{seconds}s", "--timeout", "5s",
               f"http://127.0.0.1:{port}/"]
    _, cpu, out = measured(proc, lambda: subprocess.run(
        command, capture_output=True, text=True, timeout=seconds + 60).stdout)
    rate = re.search(r"^Requests/sec:\s+([\d.]+)", out, re.M)
    answered = re.search(r"^\s*(\d+) requests in", out, re.M)
    if not rate or not answered:
        raise SystemExit("wrk printed no result:\n" + out)
    return {"req/s": float(rate.group(1)), "CPU µs/request": cpu * 1e6 / int(answered.group(1))}


def posts(proc, port, folder, body, content_type, count, files):
    """`count` POSTs of `body` over one connection, storing `files` files each."""
    subprocess.run(["sync", "-f", folder], check=True)
    args = ["-H", f"Content-Type: {content_type}", "--data-binary", f"@{body}",
            "-w", "%{http_code}\n"]
    url = f"http://127.0.0.1:{port}/upload"
    for _ in range(count):
        args += ["-o", os.devnull, url]
    seconds, cpu, out = measured(proc, lambda: subprocess.run(
        ["curl", "-sS", "-H", "Expect:", "--max-time", "300"] + args,
        capture_output=True, text=True, timeout=400).stdout)
    stored = len(os.listdir(folder))
    if out.split() != ["200"] * count or stored != files:
        raise SystemExit(f"POSTs: {out.split()[:3]}..., {stored} files stored")
    empty(folder)
    return {"s": seconds, "CPU µs each": cpu * 1e6 / max(count, files)}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--mib", type=int, default=1024)
    parser.add_argument("--seconds", type=int, default=5)
    parser.add_argument("--only", default=",".join(WORKLOADS))
    parser.add_argument("binaries", nargs="+")
    args = parser.parse_args()
    workloads = args.only.split(",")
    binaries = [os.path.abspath(b) for b in args.binaries]
    hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    results = {}  # (workload, figure) -> binary -> [per round]
    with tempfile.TemporaryDirectory(prefix="qm-builds-") as work:
        big = os.path.join(work, "big.bin")
        with open(big, "wb") as f:
            for _ in range(args.mib):
                f.write(os.urandom(2**20))
        size = os.path.getsize(big)
        one, few = os.path.join(work, "one.body"), os.path.join(work, "few.body")
        subprocess.run([BODY_HELPER, one, "1", "4096", "one.bin"], check=True,
                       capture_output=True)
        content_type = subprocess.run([BODY_HELPER, few, "1000", "4096", "few"], check=True,
                                      capture_output=True, text=True).stdout.strip()
        servers = []
        try:
            for i, binary in enumerate(binaries):
                folder = os.path.join(work, f"server{i}")
                os.makedirs(folder)
                servers.append(start_server(folder, binary, "files"))
            for r in range(args.rounds):
                for workload in workloads:
                    for i, (binary, (proc, port)) in enumerate(zip(binaries, servers)):
                        folder = os.path.join(work, f"server{i}", "files")
                        if workload == "upload":
                            figures = upload(proc, port, folder, big, size)
                        elif workload.startswith("get"):
                            figures = get_index(proc, port, int(workload[3:]), args.seconds)
                        elif workload == "sequential":
                            figures = posts(proc, port, folder, one, content_type, 200, 1)
                        else:
                            figures = posts(proc, port, folder, few, content_type, 1, 1000)
                        for key, value in figures.items():
                            results.setdefault((workload, key), {}).setdefault(
                                binary, []).append(value)
                        print(f"round {r + 1} {workload} {i}: " +
                              ", ".join(f"{k} {v:.4g}" for k, v in figures.items()), flush=True)
        finally:
            for proc, _ in servers:
                proc.terminate()
                proc.wait(timeout=30)
    for i, binary in enumerate(binaries):
        print(f"{i}: {binary}")
    for (workload, key), by_binary in results.items():
        base = by_binary[binaries[0]]
        for i, binary in enumerate(binaries):
            values = by_binary[binary]
            ratio = statistics.median(v / b for v, b in zip(values, base) if b)
            print(f"{workload:10} {key:15} {i}: {statistics.median(values):10.4g} "
                  f"({min(values):.4g}-{max(values):.4g})  ÷ 0: {ratio:.3f}")


if __name__ == "__main__":
    main()
