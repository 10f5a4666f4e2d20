#!/usr/bin/env python3
"""Upload load figures of a fresh server, against which nothing else runs.

  bench/upload_load.py [BINARY] [WHAT...]

WHAT is any of: names (2000 files whose names are 16 000 bytes, almost all
"&", in one POST: the report page is about ten times the names' size), small (1000 files of 4 KiB in one POST, then 200 POSTs of
one 4 KiB file one after another on one connection), busy (the time GET /
takes while four 1 GiB uploads arrive and are synced and published), many
(100 000 files of 1 KiB in one POST, with a GET / answered while it is being
received). Needs curl. Prints one line per figure.
"""
import http.client
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from fresh_server import start as start_server

HERE = os.path.dirname(os.path.abspath(__file__))
BINARY = os.path.join(HERE, "..", "build", "release", "quillmere")
BOUNDARY = "qm-bench-4b1d"


def start(work, binary):
    return start_server(work, binary)


def curl(*args):
    subprocess.run(["curl", "-sS", "--fail", *args], stdout=subprocess.DEVNULL, check=True)


def small(work, port):
    url = f"http://127.0.0.1:{port}/upload"
    files = os.path.join(work, "small")
    os.mkdir(files)
    for i in range(1000):
        with open(os.path.join(files, f"s{i}.bin"), "wb") as f:
            f.write(os.urandom(4096))
    config = os.path.join(work, "small.curl")
    with open(config, "w") as f:
        for i in range(1000):
            f.write(f'form = "files=@{files}/s{i}.bin"\n')
    t = time.monotonic()
    curl("-K", config, url)
    print(f"1000 x 4 KiB in one POST: {time.monotonic() - t:.3f} s")
    t = time.monotonic()
    curl("-F", f"files=@{files}/s0.bin", *([url] * 200))
    print(f"200 sequential POSTs of 4 KiB: {time.monotonic() - t:.3f} s")


def index_times(port, stop, times):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    while not stop.is_set():
        t = time.monotonic()
        conn.request("GET", "/")
        conn.getresponse().read()
        times.append(time.monotonic() - t)
        time.sleep(0.002)


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(len(values) * p))]


def busy(work, port):
    part = os.path.join(work, "big.bin")
    subprocess.run(["head", "-c", "1G", "/dev/urandom"], stdout=open(part, "wb"), check=True)
    stop, times = threading.Event(), []
    probe = threading.Thread(target=index_times, args=(port, stop, times))
    probe.start()
    t = time.monotonic()
    uploads = [subprocess.Popen(["curl", "-sS", "-o", "/dev/null", "-F", f"files=@{part};filename=b{i}.bin",
                                 f"http://127.0.0.1:{port}/upload"]) for i in range(4)]
    for u in uploads:
        u.wait()
    elapsed = time.monotonic() - t
    stop.set()
    probe.join()
    print(f"four 1 GiB uploads at once: {elapsed:.2f} s, {4 * 1024 / elapsed:.0f} MiB/s together")
    print(f"GET / meanwhile: {len(times)} requests, p50 {percentile(times, 0.5) * 1e3:.2f} ms, "
          f"p99 {percentile(times, 0.99) * 1e3:.2f} ms, max {max(times) * 1e3:.2f} ms")


def many(work, port):
    count = 100_000
    body = os.path.join(work, "many.body")
    content = b"k" * 1024
    with open(body, "wb") as f:
        for i in range(count):
            f.write(f'--{BOUNDARY}\r\nContent-Disposition: form-data; name="files"; '
                    f'filename="m{i}.txt"\r\n\r\n'.encode() + content + b"\r\n")
        f.write(f"--{BOUNDARY}--\r\n".encode())
    stop, times = threading.Event(), []
    probe = threading.Thread(target=index_times, args=(port, stop, times))
    probe.start()
    t = time.monotonic()
    curl("-H", f"Content-Type: multipart/form-data; boundary={BOUNDARY}",
         "--data-binary", f"@{body}", f"http://127.0.0.1:{port}/upload")
    elapsed = time.monotonic() - t
    stop.set()
    probe.join()
    stored = sum(1 for n in os.listdir(os.path.join(work, "uploads")) if n.startswith("m"))
    print(f"{count} x 1 KiB in one POST: {elapsed:.2f} s, {stored} stored; GET / meanwhile: "
          f"{len(times)} answered, max {max(times) * 1e3:.1f} ms")


def names(work, port):
    count = 2000
    body = os.path.join(work, "names.body")
    with open(body, "wb") as f:
        for i in range(count):
            name = "&" * 16000 + f"{i}.txt"
            f.write(f'--{BOUNDARY}\r\nContent-Disposition: form-data; name="files"; '
                    f'filename="{name}"\r\n\r\nx\r\n'.encode())
        f.write(f"--{BOUNDARY}--\r\n".encode())
    t = time.monotonic()
    out = subprocess.run(["curl", "-sS", "--fail", "-o", "/dev/null", "-w", "%{size_download}",
                          "-H", f"Content-Type: multipart/form-data; boundary={BOUNDARY}",
                          "--data-binary", f"@{body}", f"http://127.0.0.1:{port}/upload"],
                         check=True, capture_output=True, text=True).stdout
    print(f"{count} names of 16 000 bytes ({os.path.getsize(body) / 1e6:.1f} MB body): "
          f"{time.monotonic() - t:.2f} s, answer {int(out) / 1e6:.0f} MB")


def main():
    args = sys.argv[1:]
    binary = BINARY
    if args and os.path.sep in args[0]:
        binary = args.pop(0)
    for what in args or ["small", "busy", "many"]:
        work = tempfile.mkdtemp(prefix="quillmere-load-")
        try:
            proc, port = start(work, binary)
            try:
                globals()[what](work, port)
                with open(f"/proc/{proc.pid}/status") as f:
                    peak = re.search(r"VmHWM:\s+(\d+)", f.read()).group(1)
                print(f"  server peak RSS {peak} KiB")
            finally:
                proc.kill()
                proc.wait()
        finally:
            shutil.rmtree(work)


if __name__ == "__main__":
    main()
