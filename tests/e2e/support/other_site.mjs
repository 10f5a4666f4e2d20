// Another site for the browser to visit: a server of the test's own on
// 127.0.0.1, a port apart from the server under test.
import { createServer } from 'node:http';
import { once } from 'node:events';

/** A site on 127.0.0.1 that answers every request with the HTML `page`. */
export async function startOtherSite(page) {
  const site = createServer((_request, response) => {
    response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    response.end(page);
  });
  site.listen(0, '127.0.0.1');
  await once(site, 'listening');
  return site;
}
