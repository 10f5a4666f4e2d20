// What a person does with the pages: choose files, upload, read the report,
// go back, open the inventory and fetch a stored file.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { newContext } from './browser.mjs';
import { sha256OfBody } from './files.mjs';
import { request } from './http.mjs';

const ARROW = ' \u2192 ';
/** Uploading a few hundred MB through the browser may take a while. */
const UPLOAD_TIMEOUT_MS = 120_000;

/** Code point order, as the inventory lists names: UTF-8 byte order. */
function byCodePoint(a, b) {
  return Buffer.compare(Buffer.from(a), Buffer.from(b));
}

async function screenshot(page, dir, name) {
  if (!dir) return;
  await mkdir(dir, { recursive: true });
  await page.screenshot({ path: path.join(dir, `${name}.png`), fullPage: true });
}

async function listItems(page) {
  return page.locator('li').allTextContents();
}

async function checkForm(page, base) {
  const response = await page.goto(`${base}/`);
  assert.equal(response.status(), 200);
  assert.equal(await page.title(), 'Upload to quillmere');
  const form = page.locator('form');
  assert.equal(await form.getAttribute('action'), '/upload');
  assert.equal((await form.getAttribute('method')).toUpperCase(), 'POST');
  assert.equal(await form.getAttribute('enctype'), 'multipart/form-data');
  const input = form.locator('input[type=file][name=files]');
  assert.equal(await input.evaluate((e) => e.multiple && e.required), true);
  assert.match(await page.locator('body').innerText(), /Files will be saved to: drop/);
}

/** Chooses `files` in the file input, in order, as a person would. */
async function choose(page, files) {
  await page.locator('input[type=file]').setInputFiles(files.map((f) => f.path));
}

/** Presses Upload; returns the POST and its answer. */
async function upload(page) {
  const [request] = await Promise.all([
    page.waitForRequest((r) => r.method() === 'POST', { timeout: UPLOAD_TIMEOUT_MS }),
    page.waitForURL('**/upload', { timeout: UPLOAD_TIMEOUT_MS }),
    page.getByRole('button', { name: 'Upload' }).click(),
  ]);
  return { request, response: await request.response() };
}

async function checkReport(page, response, files) {
  assert.equal(response.status(), 200);
  assert.match(response.headers()['content-type'], /^text\/html;\s*charset=utf-8$/i);
  assert.equal(await page.locator('h2').textContent(), 'Upload Report');
  const expected = files.map((f) => `SUCCESS: ${f.name}${ARROW}drop/${f.name} (from 127.0.0.1)`);
  assert.deepEqual(await listItems(page), expected);
  // The markup itself, not only what the browser made of it.
  const html = await response.text();
  assert.ok(html.includes('R&amp;D &lt;draft&gt; &quot;v2&quot; &#x27;final&#x27;.txt'), html);
}

async function checkInventory(page, files) {
  await page.getByRole('link', { name: 'Back to upload' }).click();
  await page.waitForURL((url) => url.pathname === '/');
  assert.equal(await page.title(), 'Upload to quillmere');
  await page.getByRole('link', { name: 'View current folder inventory' }).click();
  await page.waitForURL('**/report');
  assert.equal(await page.locator('h2').textContent(), 'Folder Inventory');
  const expected = [...files]
    .sort((a, b) => byCodePoint(a.name, b.name))
    .map((f) => `${f.name} (${f.size} bytes)${ARROW}drop/${f.name}`);
  assert.deepEqual(await listItems(page), expected);
}

async function checkStoredFiles(page, base, files) {
  for (const file of files.filter((f) => f.content)) {
    const response = await page.goto(`${base}/uploads/${encodeURIComponent(file.name)}`);
    assert.equal(response.status(), 200, file.name);
    assert.deepEqual(await response.body(), file.content, file.name);
  }
  const large = files.find((f) => f.sha256);
  const response = await request(`${base}/uploads/${encodeURIComponent(large.name)}`);
  assert.equal(response.statusCode, 200);
  assert.deepEqual(await sha256OfBody(response), { sha256: large.sha256, size: large.size });
}

/**
 * The whole visit through `base`; screenshots of the form, the report and the
 * inventory go to `shots` when given. Returns the upload's request headers.
 */
export async function uploadVisit(browser, base, files, shots) {
  const context = await newContext(browser, { viewport: { width: 720, height: 190 } });
  try {
    const page = await context.newPage();
    await checkForm(page, base);
    await choose(page, files);
    await screenshot(page, shots, 'form');
    const { request, response } = await upload(page);
    await checkReport(page, response, files);
    await screenshot(page, shots, 'report');
    await checkInventory(page, files);
    await screenshot(page, shots, 'inventory');
    await checkStoredFiles(page, base, files);
    return request.allHeaders();
  } finally {
    await context.close();
  }
}
