// What the browser tests and the benchmark share: the engine and its driver, the
// page served from 127.0.0.1 by a server of the test's own, and reading the page's
// screen.
import { createServer } from 'node:http';
import { readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';

export const PAGE = resolve(process.env.KESTREL_PAGE || join(import.meta.dirname ?? new URL('.', import.meta.url).pathname, '../../build-web/kestrel.html'));

// The engine the cases run in (KESTREL_ENGINE: chromium, firefox or webkit), each
// behind a driver of its own in engines/ that offers the Page API the cases use.
export const ENGINES = ['chromium', 'firefox', 'webkit'];
export const ENGINE = process.env.KESTREL_ENGINE || 'chromium';
if (!ENGINES.includes(ENGINE)) throw new Error(`KESTREL_ENGINE=${ENGINE}: not one of ${ENGINES.join(', ')}`);

export async function launch(engine = ENGINE) {
  const driver = await import(`./engines/${engine}.mjs`);
  return driver.launch();
}

// The engine's name and version as its browser gives them.
export function engineVersion(browser, engine = ENGINE) {
  return engine === 'chromium' ? `Chromium ${browser.version()}` : browser.version();
}

// What an engine cannot do, and why: a case that needs it skips there, and only there.
const LACKS = {
  firefox: {
    fileSystemAccess: 'Firefox has no File System Access API (its file handles cannot ask for write permission): saves are downloads',
  },
  webkit: {
    fileSystemAccess: 'WebKitGTK has no File System Access API and no origin-private file system: saves are downloads',
    deviceScaleFactor: 'WebDriver cannot set the device pixel ratio in WebKitGTK',
    narrowWindow: "MiniBrowser's window is never narrower than its toolbar (about 450 px)",
  },
};
// For a case's options: { skip: unsupported('fileSystemAccess') } skips it, with
// the reason, in the engines that lack it.
export function unsupported(feature) {
  return LACKS[ENGINE]?.[feature] ?? false;
}

// Serves the page, and only the page, on 127.0.0.1; every request is counted.
// The benchmark's options: inject, a script put before the page's first one (no
// protocol here runs one before the page's own in every engine), and headers.
export async function servePage({ inject = null, headers = {} } = {}) {
  let body = readFileSync(PAGE);
  if (inject !== null) {
    const html = body.toString('utf8');
    const at = html.indexOf('<script');
    body = Buffer.from(`${html.slice(0, at)}<script>${inject}</script>\n${html.slice(at)}`);
  }
  const requests = [];
  const server = createServer((req, res) => {
    requests.push(req.url);
    if (req.url === '/' || req.url === '/kestrel.html') {
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', ...headers });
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
