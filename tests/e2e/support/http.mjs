// Requests the test makes itself, beside the browser's. They always connect
// to 127.0.0.1, where the server listens, and name the URL's host in Host
// (and the caller's Origin, if any): how a name such as localhost resolves
// (::1 first in Debian's /etc/hosts, and some Node versions do not try the
// next address) must not decide the outcome.
import http from 'node:http';

/** Resolves to the answer (a readable stream with statusCode and headers). */
export function request(url, { method = 'GET', headers = {}, body } = {}) {
  const target = new URL(url);
  return new Promise((resolve, reject) => {
    const outgoing = http.request(
      {
        host: '127.0.0.1',
        port: target.port,
        method,
        path: `${target.pathname}${target.search}`,
        headers: { host: target.host, ...headers },
      },
      resolve,
    );
    outgoing.on('error', reject);
    outgoing.end(body);
  });
}
