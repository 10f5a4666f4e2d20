// A page from another loopback origin that embeds what the server holds: a
// stored script through <script>, a stored style sheet through <link>, and the
// server's pages and a stored page in frames. The browser must neither hand
// the page the stored files nor show the server's answers inside it.
import assert from 'node:assert/strict';
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { launchChromium, newContext } from './support/browser.mjs';
import { startOtherSite } from './support/other_site.mjs';
import { startServer } from './support/server.mjs';

/** A bound for a test that hangs, far beyond what a slow machine needs. */
const TEST_TIMEOUT_MS = 240_000;

/** A stored script that, once run, hands the page a value and its own text. */
const STORED_SCRIPT = 'window.storedSecret = "kept in the folder"; function storedFunction() { return 42; }\n';
/** A stored style sheet whose rule a page could read back. */
const STORED_STYLE = '#probe { color: rgb(1, 2, 3); }\n';
/** A stored page, to be framed and to be opened on its own. */
const STORED_PAGE = '<!DOCTYPE html><html><body><p id="stored">stored page</p></body></html>\n';

let browser;

before(async () => {
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
});

/** Loads `html` on the other site under `otherHost` in a fresh page; calls `use(page)`. */
async function visitOtherSite(otherHost, html, use) {
  const site = await startOtherSite(html);
  const context = await newContext(browser);
  try {
    const page = await context.newPage();
    await page.goto(`http://${otherHost}:${site.address().port}/`);
    await use(page);
  } finally {
    await context.close();
    site.close();
  }
}

// The same host on another port is another origin of the same site; the
// other loopback name is another site.
const otherHosts = ['127.0.0.1', 'localhost'];

/**
 * The foreign page's own script: each load ends in `load` or `error`, and the
 * outcome goes into window.outcomes once both have ended, with what the page
 * could then read of the stored files.
 */
function embeddingPage(origin) {
  return `<!DOCTYPE html><html><head><meta charset="UTF-8"><title>Elsewhere</title>
<script>
window.ended = {};
function end(what, how) { window.ended[what] = how; }
</script>
<script src="${origin}/uploads/lib.js" onload="end('script', 'load')" onerror="end('script', 'error')"></script>
<link rel="stylesheet" href="${origin}/uploads/style.css" onload="end('style', 'load')" onerror="end('style', 'error')">
</head><body><p id="probe">probe</p></body></html>`;
}

for (const otherHost of otherHosts) {
  test(`a page on ${otherHost} at another port cannot read stored scripts or style sheets`, { timeout: TEST_TIMEOUT_MS }, async () => {
    const server = await startServer();
    try {
      await writeFile(path.join(server.targetDir, 'lib.js'), STORED_SCRIPT);
      await writeFile(path.join(server.targetDir, 'style.css'), STORED_STYLE);
      const origin = `http://127.0.0.1:${server.port}`;
      await visitOtherSite(otherHost, embeddingPage(origin), async (page) => {
        await page.waitForFunction(() => window.ended.script && window.ended.style);
        const seen = await page.evaluate(() => ({
          ended: window.ended,
          secret: window.storedSecret,
          text: typeof storedFunction === 'function' ? storedFunction.toString() : undefined,
          color: getComputedStyle(document.getElementById('probe')).color,
        }));
        assert.deepEqual(seen.ended, { script: 'error', style: 'error' });
        assert.equal(seen.secret, undefined);
        assert.equal(seen.text, undefined);
        assert.notEqual(seen.color, 'rgb(1, 2, 3)');
      });
      // The person opening them directly still gets them.
      const context = await newContext(browser);
      try {
        const page = await context.newPage();
        const script = await page.goto(`${origin}/uploads/lib.js`);
        assert.equal(await script.text(), STORED_SCRIPT);
        const style = await page.goto(`${origin}/uploads/style.css`);
        assert.equal(await style.text(), STORED_STYLE);
      } finally {
        await context.close();
      }
    } finally {
      assert.equal((await server.stop()).code, 0);
    }
  });
}

/** A foreign page framing `url`; resolves once the frame's load has ended. */
function framingPage(url) {
  return `<!DOCTYPE html><html><head><meta charset="UTF-8"><title>Elsewhere</title></head><body>
<script>window.framed = false;</script>
<iframe src="${url}" onload="window.framed = true" width="800" height="600"></iframe>
</body></html>`;
}

for (const otherHost of otherHosts) {
  test(`a page on ${otherHost} at another port cannot show the server's answers in a frame`, { timeout: TEST_TIMEOUT_MS }, async () => {
    const server = await startServer();
    try {
      await writeFile(path.join(server.targetDir, 'page.html'), STORED_PAGE);
      const origin = `http://127.0.0.1:${server.port}`;
      const framed = [
        { path: '/', shows: 'input[type=file]' },
        { path: '/report', shows: 'li' },
        { path: '/uploads/page.html', shows: '#stored' },
        { path: '/nowhere', shows: 'pre' },
      ];
      for (const { path: target, shows } of framed) {
        await visitOtherSite(otherHost, framingPage(origin + target), async (page) => {
          await page.waitForFunction(() => window.framed);
          const child = page.mainFrame().childFrames()[0];
          assert.ok(child, `no frame for ${target}`);
          assert.notEqual(child.url(), origin + target, `${target} was shown in the frame`);
          assert.equal(await child.locator(shows).count(), 0, `${target} was shown in the frame`);
        });
      }
      // Opened on its own, the stored page still shows, in an origin of its own.
      const context = await newContext(browser);
      try {
        const page = await context.newPage();
        await page.goto(`${origin}/uploads/page.html`);
        assert.equal(await page.locator('#stored').textContent(), 'stored page');
        assert.equal(await page.evaluate(() => window.origin), 'null');
      } finally {
        await context.close();
      }
    } finally {
      assert.equal((await server.stop()).code, 0);
    }
  });
}
