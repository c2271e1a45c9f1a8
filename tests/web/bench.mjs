// Measures the web page (make bench-web), never part of the tests: its size, the
// time from the start of its load to the logo, and the time from a key to the
// screen updated, canvas and text layer, over 200 moves in the pilot editing menu.
import { readFileSync } from 'node:fs';
import { gzipSync } from 'node:zlib';
import { PAGE, launch, servePage, waitForScreen } from './browser.mjs';

const MOVES = 200;
const LOADS = 10;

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

async function loadToLogo(browser, url) {
  const page = await browser.newPage();
  await page.addInitScript(watchUpdates);
  await page.goto(url);
  await page.waitForFunction(() => window.benchLogoAt !== undefined);
  const { ready, logo } = await page.evaluate(() => ({ ready: window.benchReadyAt, logo: window.benchLogoAt }));
  return { page, ready, logo };
}

const html = readFileSync(PAGE);
const browser = await launch();
const server = await servePage();
try {
  const readies = [], logos = [];
  let page;
  for (let i = 0; i < LOADS; i++) {
    const run = await loadToLogo(browser, server.url);
    readies.push(run.ready);
    logos.push(run.logo);
    if (i < LOADS - 1) await run.page.close();
    else page = run.page;
  }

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

  console.log(`KESTREL web page, ${PAGE}`);
  console.log(`  page size:           ${html.length} bytes, ${gzipSync(html, { level: 9 }).length} gzipped`);
  console.log(`  load to ready:       median ${ms(median(readies))} over ${LOADS} loads (the program compiled and started)`);
  console.log(`  load to logo:        median ${ms(median(logos))} over ${LOADS} loads (the demo file opened at once)`);
  console.log(`  key to text layer:   median ${ms(median(latencies))}, p95 ${ms(percentile(latencies, 0.95))}` +
              ` over ${latencies.length} moves in the pilot editing menu`);
} finally {
  await browser.close();
  await server.close();
}
