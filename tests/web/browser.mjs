// What the browser tests and the benchmark share: the system's Chromium driven by
// playwright-core, the page served from 127.0.0.1 by a server of the test's own,
// and reading the page's screen.
import { createServer } from 'node:http';
import { accessSync, constants, readFileSync } from 'node:fs';
import { delimiter, join, resolve } from 'node:path';
import { chromium } from 'playwright-core';

export const PAGE = resolve(process.env.KESTREL_PAGE || join(import.meta.dirname ?? new URL('.', import.meta.url).pathname, '../../build-web/kestrel.html'));

// The browser found on PATH (playwright's own download is not used), or the one
// KESTREL_CHROMIUM names.
export function chromiumPath() {
  if (process.env.KESTREL_CHROMIUM) return process.env.KESTREL_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
      const candidate = join(dir, name);
      try {
        accessSync(candidate, constants.X_OK);
        return candidate;
      } catch { /* not here */ }
    }
  }
  throw new Error('no chromium on PATH (tools/install-deps.sh web installs it)');
}

export async function launch() {
  return chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    // Chromium's own calls home would only be refused here, and are no part of the page.
    args: ['--disable-background-networking', '--disable-component-update', '--disable-sync',
           '--no-first-run', '--disable-quic', '--disable-gpu'],
  });
}

// Serves the page, and only the page, on 127.0.0.1; every request is counted.
export async function servePage() {
  const body = readFileSync(PAGE);
  const requests = [];
  const server = createServer((req, res) => {
    requests.push(req.url);
    if (req.url === '/' || req.url === '/kestrel.html') {
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      res.end(body);
    } else {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  const url = `http://127.0.0.1:${server.address().port}/kestrel.html`;
  return { url, requests, close: () => new Promise((ok) => server.close(ok)) };
}

// The page's text layer, one string a row.
export async function screenRows(page) {
  return page.$$eval('#screen > div', (rows) => rows.map((r) => r.textContent));
}

export async function screenText(page) {
  return (await screenRows(page)).join('\n');
}

// Waits until the text layer shows text (a string or a regular expression).
export async function waitForScreen(page, text, timeout = 10000) {
  const pattern = typeof text === 'string' ? null : text.source;
  await page.waitForFunction(([t, p]) => {
    const s = [...document.querySelectorAll('#screen > div')].map((r) => r.textContent).join('\n');
    return p ? new RegExp(p).test(s) : s.includes(t);
  }, [typeof text === 'string' ? text : null, pattern], { timeout });
}

export async function waitForEnd(page, timeout = 10000) {
  await page.waitForFunction(() => document.body.dataset.exitStatus !== undefined, null, { timeout });
  return {
    status: Number(await page.evaluate(() => document.body.dataset.exitStatus)),
    message: await page.textContent('#message'),
    statusLine: await page.textContent('#status'),
  };
}

// The pixel centre of a screen cell, in the page's coordinates.
export async function cellCentre(page, row, col) {
  const box = await page.locator('#canvas').boundingBox();
  return { x: box.x + (col + 0.5) * box.width / 80, y: box.y + (row + 0.5) * box.height / 25 };
}
