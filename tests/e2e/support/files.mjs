// The files a person chooses in the form, made in a temporary folder.
import { createHash, randomBytes } from 'node:crypto';
import { createWriteStream } from 'node:fs';
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { once } from 'node:events';

/** A large upload: a few hundred MB, not a multiple of any block size. */
export const LARGE_SIZE = 300 * 1024 * 1024 + 7;
const CHUNK = 1024 * 1024;

/**
 * Writes `size` bytes of random data in which every chunk starts with its own
 * index, so that chunks swapped, lost or repeated change the content's hash.
 */
async function writeLargeFile(file, size) {
  const out = createWriteStream(file);
  const hash = createHash('sha256');
  const block = randomBytes(CHUNK);
  for (let offset = 0, index = 0; offset < size; offset += CHUNK, index++) {
    const chunk = Buffer.from(block.subarray(0, Math.min(CHUNK, size - offset)));
    chunk.write(`chunk ${index} `.padEnd(Math.min(16, chunk.length)).slice(0, chunk.length));
    hash.update(chunk);
    if (!out.write(chunk)) await once(out, 'drain');
  }
  out.end();
  await once(out, 'finish');
  return hash.digest('hex');
}

/**
 * The chosen files, in the order they are chosen: a name in three scripts, a
 * name full of HTML's special characters, an empty file and a large one.
 */
export async function makeChosenFiles(dir) {
  const small = [
    { name: 'Grüße — 資料.txt', content: Buffer.from('Grüße aus dem Süden — 資料\n') },
    { name: `R&D <draft> "v2" 'final'.txt`, content: Buffer.from('<b>not markup</b> & more\n') },
    { name: 'empty.txt', content: Buffer.alloc(0) },
  ];
  const files = [];
  for (const { name, content } of small) {
    const file = path.join(dir, name);
    await writeFile(file, content);
    files.push({ name, path: file, size: content.length, content });
  }
  const large = path.join(dir, 'large.bin');
  const sha256 = await writeLargeFile(large, LARGE_SIZE);
  files.push({ name: 'large.bin', path: large, size: LARGE_SIZE, sha256 });
  return files;
}

/** SHA-256 of a response body, read as a stream. */
export async function sha256OfBody(response) {
  const hash = createHash('sha256');
  let size = 0;
  for await (const chunk of response) {
    hash.update(chunk);
    size += chunk.length;
  }
  return { sha256: hash.digest('hex'), size };
}
