// The upload peer of the side-by-side benchmark: a minimal express app that
// stores every part of the "files" field under its own name in one folder
// (multer's disk storage) and serves the same index page as quillmere.
//   node multer_peer.js PORT FOLDER INDEX_FILE
// Prints "Listening on http://127.0.0.1:PORT" once it accepts connections.
'use strict';

const fs = require('fs');
const path = require('path');
const express = require('express');
const multer = require('multer');

const [port, folder, indexFile] = process.argv.slice(2);
if (!port || !folder || !indexFile) {
  console.error('usage: node multer_peer.js PORT FOLDER INDEX_FILE');
  process.exit(2);
}

const indexPage = fs.readFileSync(indexFile);
const storage = multer.diskStorage({
  destination: folder,
  filename: (req, file, done) => done(null, path.basename(file.originalname)),
});
const receive = multer({ storage }).array('files');

const app = express();
app.get('/', (req, res) => res.type('html').send(indexPage));
app.post('/upload', receive, (req, res) => {
  const lines = req.files.map((f) => `<li>SUCCESS: ${f.originalname}</li>`);
  res.type('html').send(`<html><body><ul>${lines.join('')}</ul></body></html>`);
});

const server = app.listen(Number(port), '127.0.0.1', (error) => {
  if (error) throw error;
  console.log(`Listening on http://127.0.0.1:${server.address().port}`);
});
process.on('SIGTERM', () => server.close(() => process.exit(0)));
