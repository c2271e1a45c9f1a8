// Measures the web page (make bench-web), never part of the tests: its size, and in
// each engine the time from the start of its load to the logo and the time from a
// key to the screen updated, canvas and text layer, over 500 moves in the pilot
// editing menu; Chromium once more with its CPU slowed 4 x. KESTREL_ENGINES=firefox
// measures only that engine.
import { readFileSync } from 'node:fs';
import { gzipSync } from 'node:zlib';
import { ENGINES, PAGE, engineVersion, launch, servePage, waitForScreen } from './browser.mjs';

const MOVES = 500;
const LOADS = 10;
const SLOWDOWN = 4;
// The loads are timed as a static host serves the page; the keys on the page served
// cross-origin isolated, where Firefox and WebKit give a page's clock in steps of
// 20 us rather than 1 ms, and Chromium in 5 us rather than 100 us. (Isolated, a
// load takes a process of its own, and longer.)
const ISOLATED = { 'Cross-Origin-Opener-Policy': 'same-origin', 'Cross-Origin-Embedder-Policy': 'require-corp' };

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const percentile = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.ceil(xs.length * p) - 1)];
const ms = (x) => `${x.toFixed(2)} ms`;

// Timestamps kept by the page from before its own script runs: each key's, and the
// end of the update it led to (the program waits again once the screen is shown).
function watchUpdates() {
  window.benchKeyTimes = [];
  window.benchLatencies = [];
  let keyAt = null;
  let shown = false;
  window.addEventListener('keydown', () => { keyAt = performance.now(); shown = false; }, true);
  const hook = () => {
    if (!window.Module || !window.Module.page || window.Module.page.benchHooked) return false;
    const page = window.Module.page;
    const showRow = page.showRow, wait = page.wait;
    page.showRow = function (...args) { shown = true; return showRow.apply(this, args); };
    page.wait = function (...args) {
      if (keyAt !== null && shown) {
        window.benchLatencies.push(performance.now() - keyAt);
        keyAt = null;
      }
      return wait.apply(this, args);
    };
    page.benchHooked = true;
    return true;
  };
  document.addEventListener('DOMContentLoaded', () => {
    hook();
    // The demo file opened the moment the program can run, as a click would.
    new MutationObserver((_, observer) => {
      if (document.body.dataset.ready === undefined) return;
      observer.disconnect();
      window.benchReadyAt = performance.now();
      document.getElementById('demo').click();
    }).observe(document.body, { attributes: true });
  });
  // The logo: the first time its title is on the text layer.
  new MutationObserver((_, observer) => {
    const screen = document.getElementById('screen');
    if (screen && screen.textContent.includes('C O M A N C H E')) {
      window.benchLogoAt = performance.now();
      observer.disconnect();
    }
  }).observe(document, { subtree: true, childList: true, characterData: true });
}

// The smallest step of the page's clock.
const clockStep = (page) => page.evaluate(() => {
  let step = Infinity, last = performance.now();
  const end = last + 20;
  while (last < end) {
    const now = performance.now();
    if (now !== last) { step = Math.min(step, now - last); last = now; }
  }
  return step;
});

// Each load a page of its own (in WebKit a browser of its own), its CPU slowed
// before the load where asked.
async function openSlowed(browser, url, slowdown) {
  const page = await browser.newPage();
  if (slowdown > 1) {
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Emulation.setCPUThrottlingRate', { rate: slowdown });
  }
  await page.goto(url);
  await page.waitForFunction(() => window.benchLogoAt !== undefined);
  return page;
}

async function measure(browser, servers, slowdown) {
  const readies = [], logos = [];
  for (let i = 0; i < LOADS; i++) {
    const page = await openSlowed(browser, servers.plain.url, slowdown);
    const { ready, logo } = await page.evaluate(() => ({ ready: window.benchReadyAt, logo: window.benchLogoAt }));
    readies.push(ready);
    logos.push(logo);
    await page.close();
  }
  const page = await openSlowed(browser, servers.isolated.url, slowdown);
  const step = await clockStep(page);
  await page.keyboard.press('Enter');
  await waitForScreen(page, 'PILOT SELECTION/SAVE MENU');
  await page.keyboard.press('Enter');
  await waitForScreen(page, 'PILOT EDITING MENU');
  await page.waitForTimeout(300);
  await page.evaluate(() => { window.benchLatencies.length = 0; });
  for (let i = 0; i < MOVES; i++) {
    await page.keyboard.press('ArrowDown');
    await page.waitForFunction((n) => window.benchLatencies.length >= n, i + 1);
  }
  const latencies = await page.evaluate(() => window.benchLatencies);
  await page.close();
  return { readies, logos, latencies, step };
}

const chosen = (process.env.KESTREL_ENGINES || ENGINES.join(',')).split(',').map((e) => e.trim()).filter(Boolean);
const html = readFileSync(PAGE);
const servers = {
  plain: await servePage({ inject: `(${watchUpdates})();` }),
  isolated: await servePage({ inject: `(${watchUpdates})();`, headers: ISOLATED }),
};
const rows = [];
try {
  for (const engine of chosen) {
    const browser = await launch(engine);
    try {
      const name = engineVersion(browser, engine);
      rows.push({ name, ...(await measure(browser, servers, 1)) });
      if (engine === 'chromium') rows.push({ name: `${name}, CPU ${SLOWDOWN} x slower`, ...(await measure(browser, servers, SLOWDOWN)) });
    } finally {
      await browser.close();
    }
  }
} finally {
  await servers.plain.close();
  await servers.isolated.close();
}

const us = (x) => `${(x * 1000).toFixed(0)} us`;
console.log(`KESTREL web page, ${PAGE}`);
console.log(`  page size: ${html.length} bytes, ${gzipSync(html, { level: 9 }).length} gzipped`);
console.log(`  load to ready, load to logo: median of ${LOADS} loads, the demo file opened the moment the program is ready`);
console.log(`  key to text layer: median and p95 of ${MOVES} moves in the pilot editing menu`);
for (const r of rows) {
  console.log(`\n  ${r.name} (its clock in steps of ${us(r.step)} when isolated)`);
  console.log(`    load to ready:      ${ms(median(r.readies))}`);
  console.log(`    load to logo:       ${ms(median(r.logos))}`);
  console.log(`    key to text layer:  median ${ms(median(r.latencies))}, p95 ${ms(percentile(r.latencies, 0.95))}` +
              ` (${r.latencies.length} moves)`);
}
