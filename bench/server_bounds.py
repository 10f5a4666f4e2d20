#!/usr/bin/env python3
"""What the whole server holds under many clients at once.

  bench/server_bounds.py [BINARY] [WHAT...]

WHAT is any of:
  stalled  1000 uploads that each send 4.5 MiB of a file part and then stall:
           the server's resident memory and threads while they wait, the time
           GET / takes meanwhile (99th percentile of 200), and the memory once
           they have left.
  crowded  the stalled uploads above and 1000 more stalled after their head and
           a few bytes: how long another client's one-byte upload waits for
           its answer (the first of 20, and the longest), memory and threads
           meanwhile, GET / meanwhile, and the memory once they have left.
  stop     8 uploads streaming at full speed when SIGTERM comes: when
           "Stopped." is printed and when the process has exited.
  idle     10 000 connections that send nothing: memory per connection; then,
           with the server's open-file limit at 4096, 6000 more, of which
           those beyond the limit are refused while GET / still answers.
  parts    one POST of 100 000, then one of 1 000 000 minimal file parts (no
           content, all named "a"): the answer, the server's peak resident
           memory and its resident memory once the answer is in; then 24 and
           48 POSTs of 250 000 such parts each, all at once: how many were
           answered with which status, the server's peak resident memory and
           its resident memory once every answer is in.
  parts-at-once  only the POSTs at once of `parts`.
Prints one line per figure. Needs Linux's /proc.
"""
import os
import resource
import selectors
import socket
import sys
import tempfile
import time

from fresh_server import start as start_server

HERE = os.path.dirname(os.path.abspath(__file__))
BINARY = os.path.join(HERE, "..", "build", "release", "quillmere")
BOUNDARY = "qm-bounds-7c2e"
MIB = 1024 * 1024


def start(work, binary, open_files=None):
    return start_server(work, binary, open_files=open_files)


def raise_open_files():
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))


def status(pid):
    fields = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            fields[key] = value.strip()
    return int(fields["VmRSS"].split()[0]) * 1024, int(fields["Threads"])


def settle(pid, seconds=10):
    """Resident memory once it has stopped falling (or after `seconds`)."""
    last, _ = status(pid)
    deadline = time.time() + seconds
    while time.time() < deadline:
        time.sleep(0.5)
        now, _ = status(pid)
        if now >= last:
            return now
        last = now
    return last


def get_index_ms(port, count=200):
    times = []
    for _ in range(count):
        began = time.perf_counter()
        with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
            s.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
            while s.recv(65536):
                pass
        times.append((time.perf_counter() - began) * 1000)
    times.sort()
    return times[len(times) * 99 // 100 - 1]


def upload_head(port, total):
    """The request head and part header of a one-file upload whose body is
    `total` bytes long."""
    part = (f"--{BOUNDARY}\r\nContent-Disposition: form-data; name=\"files\"; "
            f"filename=\"f.bin\"\r\nContent-Type: application/octet-stream\r\n\r\n").encode()
    return (f"POST /upload HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
            f"Content-Type: multipart/form-data; boundary={BOUNDARY}\r\n"
            f"Content-Length: {len(part) + total}\r\n\r\n").encode() + part


def stall_uploads(port, clients, sent_bytes):
    """`clients` uploads of a file part that send `sent_bytes` of it and then
    stall; returns their sockets and how many are still held back by TCP."""
    request = upload_head(port, 64 * MIB)  # never sent in full
    chunk = b"x" * (256 * 1024)
    selector = selectors.DefaultSelector()
    left = {}
    sockets = []
    for _ in range(clients):
        s = socket.create_connection(("127.0.0.1", port))
        s.setblocking(False)
        s.send(request)
        sockets.append(s)
        if sent_bytes:
            left[s] = sent_bytes
            selector.register(s, selectors.EVENT_WRITE)
    # Send until every client has sent its share or the server reads no
    # more (its buffer budget spent: TCP holds the rest back).
    idle_since = time.time()
    while left and time.time() - idle_since < 5:
        for key, _ in selector.select(timeout=0.5):
            s = key.fileobj
            try:
                n = s.send(chunk[: min(len(chunk), left[s])])
            except BlockingIOError:
                continue
            idle_since = time.time()
            left[s] -= n
            if left[s] == 0:
                selector.unregister(s)
                del left[s]
    selector.close()
    return sockets, len(left)


def small_upload_ms(port, timeout=120):
    """The time from sending a one-byte upload to its whole answer; None when
    it has none within `timeout` seconds."""
    part = (f"--{BOUNDARY}\r\nContent-Disposition: form-data; name=\"files\"; "
            f"filename=\"small.txt\"\r\n\r\nx\r\n--{BOUNDARY}--\r\n").encode()
    request = (f"POST /upload HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
               f"Content-Type: multipart/form-data; boundary={BOUNDARY}\r\n"
               f"Content-Length: {len(part)}\r\nConnection: close\r\n\r\n").encode() + part
    began = time.perf_counter()
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(request)
        answer = b""
        try:
            while piece := s.recv(65536):
                answer += piece
        except TimeoutError:
            return None
    if not answer.startswith(b"HTTP/1.1 200"):
        raise SystemExit(f"the small upload got {answer[:40]!r}")
    return (time.perf_counter() - began) * 1000


def stalled(binary, clients=1000, sent_bytes=4 * MIB + MIB // 2):
    raise_open_files()
    with tempfile.TemporaryDirectory() as work:
        proc, port = start(work, binary)
        try:
            sockets, held_back = stall_uploads(port, clients, sent_bytes)
            time.sleep(1)
            rss, threads = status(proc.pid)
            print(f"stalled: {clients} uploads hold {rss / MIB:.0f} MiB resident, {threads} threads "
                  f"({held_back} still held back by TCP)")
            print(f"stalled: GET / p99 meanwhile {get_index_ms(port):.2f} ms")
            for s in sockets:  # every client leaves
                s.close()
            time.sleep(0.5)
            after = settle(proc.pid)
            _, threads = status(proc.pid)
            print(f"stalled: after they left {after / MIB:.0f} MiB resident, {threads} threads")
        finally:
            proc.terminate()
            proc.wait(timeout=30)


def crowded(binary, clients=1000, sent_bytes=4 * MIB + MIB // 2, tries=20):
    """The stalled uploads above, and as many again stalled after their head
    and a few bytes: how long another client's one-byte upload waits for its
    answer, and GET / meanwhile."""
    raise_open_files()
    with tempfile.TemporaryDirectory() as work:
        proc, port = start(work, binary)
        try:
            began = time.perf_counter()
            heads, _ = stall_uploads(port, clients, 16)
            bodies, held_back = stall_uploads(port, clients, sent_bytes)
            print(f"crowded: {clients} uploads stalled after their head, {clients} after "
                  f"{sent_bytes / MIB:.1f} MiB ({held_back} still held back by TCP), "
                  f"sent in {time.perf_counter() - began:.1f} s")
            first = small_upload_ms(port)
            if first is None:
                rss, threads = status(proc.pid)
                print(f"crowded: a one-byte upload had no answer within 120 s; "
                      f"{rss / MIB:.0f} MiB resident, {threads} threads")
            else:
                times = sorted([first] + [small_upload_ms(port) for _ in range(tries - 1)])
                rss, threads = status(proc.pid)
                print(f"crowded: a one-byte upload answered after {first:.0f} ms the first time, "
                      f"at most {times[-1]:.0f} ms of {tries}; {rss / MIB:.0f} MiB resident, "
                      f"{threads} threads")
            print(f"crowded: GET / p99 meanwhile {get_index_ms(port):.2f} ms")
            for s in heads + bodies:
                s.close()
            time.sleep(0.5)
            after = settle(proc.pid)
            _, threads = status(proc.pid)
            print(f"crowded: after they left {after / MIB:.0f} MiB resident, {threads} threads")
        finally:
            proc.terminate()
            proc.wait(timeout=30)


def idle(binary, connections=10000, limited=4096, beyond=6000):
    raise_open_files()
    with tempfile.TemporaryDirectory() as work:
        proc, port = start(work, binary)
        time.sleep(0.5)
        before, _ = status(proc.pid)
        held = [socket.create_connection(("127.0.0.1", port)) for _ in range(connections)]
        time.sleep(2)
        rss, _ = status(proc.pid)
        print(f"idle: {connections} connections cost {(rss - before) / connections / 1024:.1f} KiB each")
        for s in held:
            s.close()
        proc.terminate()
        proc.wait(timeout=30)
    with tempfile.TemporaryDirectory() as work:
        proc, port = start(work, binary, open_files=limited)
        held, refused = [], 0
        for _ in range(beyond):
            try:
                s = socket.create_connection(("127.0.0.1", port), timeout=5)
                held.append(s)
            except OSError:
                refused += 1
        time.sleep(1)
        # A connection the server could not take is closed by it at once; the
        # ones it took go on being served.
        served = []
        for s in held:
            s.setblocking(False)
            try:
                if s.recv(1) != b"":
                    raise SystemExit("the server sent something unasked")
            except BlockingIOError:
                served.append(s)
            except OSError:
                pass
        times = []
        for s in served[:100]:
            s.setblocking(True)
            began = time.perf_counter()
            s.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
            got = b""
            while b"</html>" not in got:
                piece = s.recv(65536)
                if not piece:
                    raise SystemExit("a served connection was closed")
                got += piece
            times.append((time.perf_counter() - began) * 1000)
        times.sort()
        print(f"idle: with an open-file limit of {limited}, of {beyond} connections "
              f"{beyond - len(served)} were refused at once ({refused} before connecting); "
              f"GET / on those served, p99 {times[len(times) * 99 // 100 - 1]:.2f} ms")
        for s in held:
            s.close()
        proc.terminate()
        proc.wait(timeout=30)


def minimal_parts_body(count):
    # About the shortest part of "files" that the server stores: a one-letter
    # boundary, a name, no content; 62 bytes.
    part = b'--b\r\nContent-Disposition:form-data;name="files";filename="a"\r\n\r\n\r\n'
    return part, part * count + b"--b--\r\n"


def peak_rss(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    return 0


def parts(binary, counts=(100_000, 1_000_000), at_once=(24, 48)):
    for count in counts:
        with tempfile.TemporaryDirectory() as work:
            proc, port = start(work, binary)
            try:
                part, body = minimal_parts_body(count)
                before = settle(proc.pid, 2)
                began = time.time()
                code = post_parts(port, body)
                took = time.time() - began
                peak = peak_rss(proc.pid)
                after = settle(proc.pid)
                print(f"parts {count}: {len(part)} B each, body {len(body) / MIB:.1f} MiB, "
                      f"answer {code} after {took:.1f} s; resident before {before / MIB:.1f} MiB, "
                      f"peak {peak / MIB:.1f} MiB, after {after / MIB:.1f} MiB", flush=True)
            finally:
                proc.terminate()
                proc.wait(timeout=60)
    for clients in at_once:
        parts_at_once(binary, clients)


def post_parts(port, body, timeout=1800):
    """Sends one POST of `body` and returns its status ("none" when the
    connection ended without an answer)."""
    head = (f"POST /upload HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nOrigin: http://127.0.0.1:{port}\r\n"
            f"Content-Type: multipart/form-data; boundary=b\r\n"
            f"Content-Length: {len(body)}\r\nConnection: close\r\n\r\n").encode()
    answer = b""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
            s.sendall(head)
            try:
                s.sendall(body)
            except (BrokenPipeError, ConnectionResetError):
                pass  # refused before the whole body was read
            try:
                while chunk := s.recv(1 << 20):
                    answer += chunk
            except ConnectionResetError:
                pass
    except OSError as e:
        return f"error ({e})"
    return answer.split(b" ", 2)[1].decode() if answer else "none"


def parts_at_once(binary, clients, count=250_000):
    import collections
    import threading

    raise_open_files()
    with tempfile.TemporaryDirectory() as work:
        proc, port = start(work, binary)
        try:
            _, body = minimal_parts_body(count)
            before = settle(proc.pid, 2)
            codes = [None] * clients
            took = [0.0] * clients
            began = time.time()

            def one(i):
                codes[i] = post_parts(port, body)
                took[i] = time.time() - began

            threads = [threading.Thread(target=one, args=(i,)) for i in range(clients)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            peak = peak_rss(proc.pid)
            after = settle(proc.pid)
            tally = ", ".join(f"{n} {code}" for code, n in sorted(collections.Counter(codes).items()))
            print(f"parts {clients} at once of {count}: answers {tally}, the last after "
                  f"{max(took):.1f} s; resident before {before / MIB:.1f} MiB, "
                  f"peak {peak / MIB:.1f} MiB, after {after / MIB:.1f} MiB", flush=True)
        finally:
            proc.terminate()
            proc.wait(timeout=60)


def parts_only_at_once(binary):
    parts(binary, counts=())


def stop(binary, clients=8, streaming_seconds=3):
    """8 uploads streaming at full speed when SIGTERM comes: how long after it
    "Stopped." is printed and the process has exited, and how much was in flight."""
    import signal
    import threading

    raise_open_files()
    with tempfile.TemporaryDirectory() as work:
        proc, port = start(work, binary)
        head = (f"--{BOUNDARY}\r\nContent-Disposition: form-data; name=\"files\"; "
                f"filename=\"f.bin\"\r\nContent-Type: application/octet-stream\r\n\r\n").encode()
        request = (f"POST /upload HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                   f"Content-Type: multipart/form-data; boundary={BOUNDARY}\r\n"
                   f"Content-Length: {len(head) + 1024 ** 4}\r\n\r\n").encode() + head
        chunk = b"x" * MIB
        sent = [0] * clients
        done = threading.Event()

        def stream(i):
            try:
                with socket.create_connection(("127.0.0.1", port)) as s:
                    s.sendall(request)
                    while not done.is_set():
                        s.sendall(chunk)
                        sent[i] += len(chunk)
            except OSError:
                pass

        threads = [threading.Thread(target=stream, args=(i,)) for i in range(clients)]
        for t in threads:
            t.start()
        time.sleep(streaming_seconds)
        in_flight = sum(sent)
        asked = time.perf_counter()
        proc.send_signal(signal.SIGTERM)
        stopped_at = None
        console = os.path.join(work, "console.txt")
        while proc.poll() is None:
            if stopped_at is None and "Stopped." in open(console).read():
                stopped_at = time.perf_counter() - asked
            time.sleep(0.01)
        exited_at = time.perf_counter() - asked
        if stopped_at is None:
            stopped_at = exited_at
        done.set()
        for t in threads:
            t.join()
        print(f"stop: {clients} uploads streaming, {in_flight / 1024 ** 3:.1f} GiB sent when SIGTERM came; "
              f"\"Stopped.\" after {stopped_at:.2f} s, exited after {exited_at:.2f} s (status {proc.returncode})")


def main():
    args = sys.argv[1:]
    binary = BINARY
    if args and os.path.sep in args[0]:
        binary = args.pop(0)
    for what in args or ["stalled", "idle"]:
        {"stalled": stalled, "crowded": crowded, "idle": idle, "parts": parts,
         "parts-at-once": parts_only_at_once, "stop": stop}[what](binary)


if __name__ == "__main__":
    main()
