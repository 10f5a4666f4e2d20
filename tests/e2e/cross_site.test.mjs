// A page from another loopback origin whose form posts files to the server:
// the browser sends it, the server refuses it, and nothing is stored.
import assert from 'node:assert/strict';
import { readdir, readFile, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { launchChromium, newContext } from './support/browser.mjs';
import { startOtherSite } from './support/other_site.mjs';
import { makeTempDir, startServer } from './support/server.mjs';

/** A bound for a test that hangs, far beyond what a slow machine needs. */
const TEST_TIMEOUT_MS = 240_000;

let browser;
let chosenDir;
let chosen;

before(async () => {
  browser = await launchChromium();
  chosenDir = await makeTempDir('chosen');
  chosen = path.join(chosenDir, 'planted.html');
  await writeFile(chosen, '<script>alert(1)</script>\n');
});

after(async () => {
  await browser?.close();
  if (chosenDir) await rm(chosenDir, { recursive: true, force: true });
});

/** A page whose form posts to `action`. */
function formPostingTo(action) {
  return (
    '<!DOCTYPE html><html><head><meta charset="UTF-8"><title>Elsewhere</title></head><body>' +
    `<form action="${action}" method="POST" enctype="multipart/form-data">` +
    '<input type="file" name="files" multiple><button type="submit">Send</button></form>' +
    '</body></html>'
  );
}

// The same host on another port is the same site but another origin; the
// other loopback name is another site altogether.
const visits = [
  { name: 'the same host on another port', otherHost: '127.0.0.1', fetchSite: 'same-site' },
  { name: 'another host name', otherHost: 'localhost', fetchSite: 'cross-site' },
];

for (const { name, otherHost, fetchSite } of visits) {
  test(`a form served from ${name} cannot upload`, { timeout: TEST_TIMEOUT_MS }, async () => {
    const server = await startServer();
    const site = await startOtherSite(formPostingTo(`http://127.0.0.1:${server.port}/upload`));
    const context = await newContext(browser);
    try {
      const page = await context.newPage();
      await page.goto(`http://${otherHost}:${site.address().port}/`);
      await page.locator('input[type=file]').setInputFiles([chosen]);
      const [request] = await Promise.all([
        page.waitForRequest((r) => r.method() === 'POST'),
        page.waitForURL(`http://127.0.0.1:${server.port}/upload`),
        page.getByRole('button', { name: 'Send' }).click(),
      ]);
      const headers = await request.allHeaders();
      assert.equal(headers['sec-fetch-site'], fetchSite);
      assert.equal(headers.origin, `http://${otherHost}:${site.address().port}`);
      assert.equal((await request.response()).status(), 403);
      assert.deepEqual(await readdir(server.targetDir), []);
      const log = await readFile(path.join(server.dir, 'upload_server.log'), 'utf8');
      assert.doesNotMatch(log, /SUCCESS|FAIL/);
    } finally {
      await context.close();
      site.close();
      assert.equal((await server.stop()).code, 0);
    }
  });
}
