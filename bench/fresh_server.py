"""A fresh quillmere for the load scripts: its own folder, config.ini, and
the port it was given, read from its listening line."""
import os
import re
import resource
import subprocess
import time


def start(work, binary, target_dir="uploads", open_files=None):
    """Starts `binary` in the folder `work` (which must exist) with port 0,
    the target folder `target_dir` and the event log events.log, its console
    in console.txt; with `open_files`, that open-file limit. Returns the
    process and its port. A relative `binary` is taken from the folder this
    script runs in, not from `work`."""
    binary = os.path.abspath(binary)
    with open(os.path.join(work, "config.ini"), "w") as f:
        f.write(f"[settings]\nport = 0\ntarget_dir = {target_dir}\nlog_file = events.log\n")
    console = open(os.path.join(work, "console.txt"), "w+")

    def limit():
        if open_files:
            resource.setrlimit(resource.RLIMIT_NOFILE, (open_files, open_files))

    proc = subprocess.Popen([binary], cwd=work, stdout=console, stderr=subprocess.STDOUT,
                            preexec_fn=limit)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        console.seek(0)
        m = re.search(r"127\.0\.0\.1:(\d+)", console.read())
        if m:
            return proc, int(m.group(1))
        time.sleep(0.05)
    proc.kill()
    raise SystemExit(f"{binary} did not start")
