// A person's visit in Debian's Chromium: the form, an upload of awkwardly named,
// empty and large files, the report, the inventory and a stored file, through
// 127.0.0.1 and through localhost.
import assert from 'node:assert/strict';
import { readFile, rm } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { launchChromium } from './support/browser.mjs';
import { makeChosenFiles } from './support/files.mjs';
import { uploadVisit } from './support/flow.mjs';
import { makeTempDir, startServer } from './support/server.mjs';

const TEST_TIMEOUT_MS = 240_000;

let browser;
let chosenDir;
let files;

before(async () => {
  browser = await launchChromium();
  chosenDir = await makeTempDir('chosen');
  files = await makeChosenFiles(chosenDir);
});

after(async () => {
  await browser?.close();
  if (chosenDir) await rm(chosenDir, { recursive: true, force: true });
});

const hosts = [
  { host: '127.0.0.1', shots: process.env.QUILLMERE_E2E_SCREENSHOTS },
  { host: 'localhost', shots: undefined },
];

for (const { host, shots } of hosts) {
  test(`upload, report and inventory through ${host}`, { timeout: TEST_TIMEOUT_MS }, async () => {
    const server = await startServer();
    try {
      const origin = `http://${host}:${server.port}`;
      const headers = await uploadVisit(browser, origin, files, shots);
      assert.equal(headers.host, `${host}:${server.port}`);
      assert.equal(headers.origin, origin);
      // The event log keeps each name as it is, unescaped.
      const log = await readFile(path.join(server.dir, 'upload_server.log'), 'utf8');
      const stored = log.split('\n').filter((line) => line.includes('] SUCCESS: '));
      assert.deepEqual(
        stored.map((line) => line.slice(line.indexOf('[INFO] ') + 7)),
        files.map((f) => `SUCCESS: ${f.name} \u2192 drop/${f.name} (from 127.0.0.1)`),
      );
    } finally {
      const exit = await server.stop();
      assert.deepEqual(exit, { code: 0, signal: null }, server.output.stderr);
      assert.match(server.output.stdout, /\nStopped\.\n$/);
    }
  });
}
