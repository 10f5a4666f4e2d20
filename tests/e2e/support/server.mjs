// The server binary run as a child process in a temporary working directory.
import { spawn } from 'node:child_process';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';

/**
 * Longest wait for the listening line, and for the exit after a stop: both
 * come within a second on an idle machine, and these are only there so that
 * a server that never answers fails the test instead of hanging it.
 */
const START_TIMEOUT_MS = 120_000;
const EXIT_TIMEOUT_MS = 60_000;
const LISTENING = /^Listening on http:\/\/127\.0\.0\.1:(\d+) \(press Ctrl\+C to stop\)$/m;

/** The binary under test, as CMake passes it. */
export function serverBinary() {
  const binary = process.env.QUILLMERE_BINARY;
  if (!binary) throw new Error('QUILLMERE_BINARY is not set: run this test through CTest');
  return binary;
}

/** A fresh folder under the system's temporary folder. */
export function makeTempDir(label) {
  return mkdtemp(path.join(tmpdir(), `quillmere-${label}-`));
}

/** Resolves to what `predicate` returns once it is not undefined; rejects when it throws. */
function waitFor(predicate, timeoutMs, what) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), timeoutMs);
    const check = () => {
      let result;
      try {
        result = predicate();
      } catch (e) {
        clearTimeout(timer);
        reject(e);
        return;
      }
      if (result === undefined) {
        setTimeout(check, 20);
        return;
      }
      clearTimeout(timer);
      resolve(result);
    };
    check();
  });
}

/**
 * Starts the server in a fresh folder whose config.ini asks for a port the
 * system chooses and the target folder `drop`; resolves once it listens.
 */
export async function startServer() {
  const dir = await makeTempDir('e2e');
  await writeFile(path.join(dir, 'config.ini'), '[settings]\nport = 0\ntarget_dir = drop\n');
  const child = spawn(serverBinary(), [], { cwd: dir, stdio: ['ignore', 'pipe', 'pipe'] });
  const output = { stdout: '', stderr: '', exit: undefined };
  child.stdout.setEncoding('utf8').on('data', (s) => (output.stdout += s));
  child.stderr.setEncoding('utf8').on('data', (s) => (output.stderr += s));
  child.on('exit', (code, signal) => (output.exit = { code, signal }));
  const port = await waitFor(
    () => {
      const match = LISTENING.exec(output.stdout);
      if (match) return Number(match[1]);
      if (output.exit) throw new Error(`the server ended before listening: ${output.stderr}`);
      return undefined;
    },
    START_TIMEOUT_MS,
    'the listening line',
  ).catch((e) => {
    child.kill('SIGKILL');
    throw e;
  });
  return {
    dir,
    port,
    output,
    targetDir: path.join(dir, 'drop'),
    /** Stops by SIGTERM; resolves to how it ended and removes its folder. */
    async stop() {
      if (!output.exit) child.kill('SIGTERM');
      const exit = await waitFor(() => output.exit, EXIT_TIMEOUT_MS, 'the server to stop').catch(
        (e) => {
          child.kill('SIGKILL');
          throw e;
        },
      );
      await rm(dir, { recursive: true, force: true });
      return exit;
    },
  };
}
