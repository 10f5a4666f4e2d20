// Debian's Chromium, found on PATH, driven by playwright-core. Playwright's
// own browser downloads are never used.
import { accessSync, constants } from 'node:fs';
import path from 'node:path';

/** Flags this machine's Chromium needs to run headless without reaching out. */
const CHROMIUM_FLAGS = [
  '--headless',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

/** QUILLMERE_E2E_CHROMIUM when set, else the first `chromium` on PATH. */
export function chromiumPath() {
  if (process.env.QUILLMERE_E2E_CHROMIUM) return process.env.QUILLMERE_E2E_CHROMIUM;
  for (const dir of (process.env.PATH ?? '').split(path.delimiter)) {
    const candidate = path.join(dir || '.', 'chromium');
    try {
      accessSync(candidate, constants.X_OK);
      return candidate;
    } catch {
      // not in this folder
    }
  }
  return undefined;
}

/**
 * Longest wait for the browser to start, and for any one step in it (a page
 * to load, an element to appear): generous, since a busy machine may be slow
 * and a correct server must not fail for it.
 */
const LAUNCH_TIMEOUT_MS = 120_000;
const STEP_TIMEOUT_MS = 120_000;

/** A fresh browser context whose steps wait as long as STEP_TIMEOUT_MS. */
export async function newContext(browser, options = {}) {
  const context = await browser.newContext(options);
  context.setDefaultTimeout(STEP_TIMEOUT_MS);
  context.setDefaultNavigationTimeout(STEP_TIMEOUT_MS);
  return context;
}

/** An error whose report is its one line of text, without a stack. */
function oneLineError(text) {
  const error = new Error(text);
  error.stack = text;
  return error;
}

/**
 * Launches Chromium with a fresh profile (playwright makes one per launch and
 * passes --no-sandbox itself); a browser that cannot start fails in one line.
 */
export async function launchChromium() {
  const executablePath = chromiumPath();
  if (!executablePath) {
    throw oneLineError(
      'Chromium cannot start: no `chromium` on PATH (install Debian\'s chromium or set QUILLMERE_E2E_CHROMIUM)',
    );
  }
  let playwright;
  try {
    playwright = await import('playwright-core');
  } catch {
    throw oneLineError('playwright-core is missing: run `npm ci` in tests/e2e (./build.sh test does)');
  }
  try {
    return await playwright.chromium.launch({ executablePath, args: CHROMIUM_FLAGS, timeout: LAUNCH_TIMEOUT_MS });
  } catch (e) {
    const first = String(e.message).split('\n').find((line) => line.trim()) ?? 'no reason given';
    throw oneLineError(`Chromium cannot start (${executablePath}): ${first}`);
  }
}
