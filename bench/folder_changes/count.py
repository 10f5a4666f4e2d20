"""Counts the folder changes of one request at a time in a server built with
every function of its own sources instrumented (count.sh builds it).

Each request runs against a fresh server. Every entry and exit is mapped with
addr2line to the folder of src/ its function is defined in, and each thread
keeps the folder it is in: that of the function it runs. A change is a call
into another folder, or a return out of one, between the request's first
byte and the end of the server's work on it (its answer, its access line,
its disk work). Functions of text/ and platform/ run in their caller's
folder. Entering and leaving a constructor or destructor (a coroutine's
frame destroyer among them), or a function
entered from Boost (the event loop resuming a coroutine or running a
completion handler), changes the folder without counting. The
serving thread is the one that runs the session; the other threads are
summed (one upload's lane runs on whichever pool thread is free).

    python3 count.py BINARY SOURCE_DIR
"""
import http.client
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import fresh_server  # noqa: E402

RECORD = struct.Struct("<4Q")
EXIT_BIT = 1 << 63
RAW = os.environ.get("VERBOSE") == "2"
TRANSPARENT = {"text", "platform"}


def form(parts):
    boundary = "quillmereFolderChanges"
    body = b""
    for i in range(parts):
        body += (f"--{boundary}\r\nContent-Disposition: form-data; name=\"files\"; "
                 f"filename=\"f{i}.txt\"\r\nContent-Type: text/plain\r\n\r\n").encode()
        body += b"x" * 100 + b"\r\n"
    body += f"--{boundary}--\r\n".encode()
    return body, {"Content-Type": f"multipart/form-data; boundary={boundary}"}


REQUESTS = [
    ("GET /", "GET", "/", None, {}),
    ("GET /uploads/a.txt", "GET", "/uploads/a.txt", None, {}),
    ("GET /report", "GET", "/report", None, {}),
    ("POST 1 part", "POST", "/upload") + form(1),
    ("POST 5 parts", "POST", "/upload") + form(5),
    # Past the eight parts an upload keeps open: the rest are parked.
    ("POST 20 parts", "POST", "/upload") + form(20),
]


def read_records(path):
    with open(path, "rb") as f:
        data = f.read()
    out = []
    for off in range(0, len(data), RECORD.size):
        rec = RECORD.unpack_from(data, off)
        if rec[0] == 0:
            break
        out.append(rec)
    return out


def run_one(binary, method, path, body, headers):
    work = tempfile.mkdtemp(prefix="quillmere-folders-")
    try:
        os.makedirs(os.path.join(work, "uploads"))
        with open(os.path.join(work, "uploads", "a.txt"), "w") as f:
            f.write("hello\n")
        trace = os.path.join(work, "trace.bin")
        os.environ["QUILLMERE_TRACE"] = trace
        proc, port = fresh_server.start(work, binary)
        conn = http.client.HTTPConnection("127.0.0.1", port)
        conn.connect()
        start = time.monotonic_ns()
        conn.request(method, path, body=body, headers=headers)
        response = conn.getresponse()
        response.read()
        # The server's work on the request ends after the answer (the
        # access line, the lane's completions): wait until nothing runs.
        last = -1
        while True:
            size = os.path.getsize(trace) and len(read_records(trace))
            if size == last:
                break
            last = size
            time.sleep(0.3)
        end = time.monotonic_ns()
        conn.close()
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=30)
        return response.status, read_records(trace), start, end
    finally:
        shutil.rmtree(work, ignore_errors=True)


def locate(binary, source_dir, addresses, outermost):
    """Maps addresses to (folder below src/, function name), or for an
    address outside src/ to (None, its file). With `outermost`, an address
    inside inlined code maps to the function it was inlined into."""
    addresses = sorted(addresses)
    args = ["addr2line", "-a", "-f", "-C", "-e", binary] + (["-i"] if outermost else [])
    out = subprocess.run(args, input="\n".join(f"{a:#x}" for a in addresses) + "\n",
                         capture_output=True, text=True, check=True).stdout.splitlines()
    groups = []
    for line in out:
        if re.fullmatch(r"0x[0-9a-f]+", line):
            groups.append([])
        else:
            groups[-1].append(line)
    return {a: place(source_dir, g[-2], g[-1]) for a, g in zip(addresses, groups)}


def place(source_dir, name, where):
    file = where.split(":")[0]
    src = os.path.join(source_dir, "src") + os.sep
    file = os.path.normpath(file)
    if not file.startswith(src):
        return None, file
    return os.path.relpath(file, src).split(os.sep)[0], name


def is_structor(name):
    bare = name.replace("(anonymous namespace)", "anonymous")
    bare = re.sub(r"\(.*", "", bare)
    bare = re.sub(r"<[^<>]*>", "", bare)
    parts = bare.split("::")
    return len(parts) >= 2 and (parts[-1] == parts[-2] or parts[-1] == "~" + parts[-2])


def short(name):
    name = name.replace("(anonymous namespace)::", "")
    return re.sub(r"\(.*", "", name)


def frame_destroyers(binary):
    """The addresses of the functions that destroy a coroutine's frame: they
    are its destructor."""
    out = subprocess.run(["nm", "-C", binary], capture_output=True, text=True,
                         check=True).stdout.splitlines()
    return {int(line.split()[0], 16) for line in out if line.endswith("[clone .destroy]")}


def changes(records, functions, sites, start, end, destroyers):
    """The changes counted on each thread within [start, end)."""
    counts = {}
    walks = {}
    stacks = {}    # thread: [(folder it runs in, entered from Boost)]
    current = {}   # thread: folder
    for ns, tagged, fn, site in records:
        thread = tagged & ~EXIT_BIT
        stack = stacks.setdefault(thread, [])
        here = current.get(thread)
        counting = start <= ns < end
        if tagged & EXIT_BIT:
            if not stack:
                continue
            _, silent = stack.pop()
            back = stack[-1][0] if stack else None
            if back != here and not silent and back is not None and counting:
                counts[thread] = counts.get(thread, 0) + 1
                walks.setdefault(thread, []).append(f"{here}->{back} (return)")
            current[thread] = back
            continue
        folder, name = functions[fn]
        caller, caller_file = sites[site]
        # Entering a constructor or destructor, like a resumption, changes
        # the folder without counting; so does leaving it.
        silent = ((caller is None and "/boost/" in caller_file) or is_structor(name) or
                  fn in destroyers)
        if folder is None or folder in TRANSPARENT:
            folder = here
        stack.append((folder, silent))
        if folder != here and not silent and here is not None and folder is not None and counting:
            counts[thread] = counts.get(thread, 0) + 1
            walks.setdefault(thread, []).append(f"{here}->{folder} ({short(name)})")
        if RAW and counting:
            walks.setdefault(thread, []).append(f"      . {folder} {short(name)}")
        current[thread] = folder
        if counting:
            counts.setdefault(thread, 0)
    return counts, walks


def main():
    binary, source_dir = sys.argv[1], os.path.abspath(sys.argv[2])
    verbose = os.environ.get("VERBOSE")
    destroyers = frame_destroyers(binary)
    print("| request | status | serving thread | other threads |")
    print("|---|---|---|---|")
    for label, method, path, body, headers in REQUESTS:
        status, records, start, end = run_one(binary, method, path, body, headers)
        functions = locate(binary, source_dir, {r[2] for r in records}, False)
        sites = locate(binary, source_dir, {r[3] for r in records}, True)
        counts, walks = changes(records, functions, sites, start, end, destroyers)
        # The serving thread is the one that runs the session.
        serving = next((r[1] for r in records if start <= r[0] < end and
                        functions[r[2]][1].startswith("quillmere::http::run_session")), None)
        others = sum(n for t, n in counts.items() if t != serving)
        print(f"| {label} | {status} | {counts.get(serving, 0)} | {others or '–'} |")
        if verbose:
            for t, walk in walks.items():
                print(f"  thread {t}{' (serving)' if t == serving else ''}:")
                for step in walk:
                    print(f"    {step}")


if __name__ == "__main__":
    main()
