// The web page in a real browser (KESTREL_ENGINE: Debian's chromium, firefox-esr or
// WebKitGTK, see browser.mjs), the page served from 127.0.0.1 by the test's own
// server, and once opened from disk.
import { after, afterEach, before, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';
import {
  PAGE, cellCentre, engineVersion, launch, screenRows, screenText, servePage, unsupported, waitForEnd, waitForScreen,
} from './browser.mjs';

const DEMO = readFileSync(join(import.meta.dirname ?? new URL('.', import.meta.url).pathname, '../../examples/DEMO.NAM'));
const PILOT_FILE_SIZE = 1450;
const KILLS_OFFSET = 538; // pilot p's kills: 32 bits, least significant byte first, at 538 + 4p
const READ_FAILED = 'ERR -- Unable To Read Your Data File!';
const CHANGED_WARNING = 'WARNING: The file has CHANGED since it was read!';
const VGA = { black: '#000000', blue: '#0000aa', cyan: '#00aaaa', grey: '#aaaaaa' };
const AXE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

// A case that needs what only Chromium's driver gives (touch, forced colours or
// device emulation, the accessibility tree) says so in its name, "(Chromium only:
// why)", and skips in another engine (KESTREL_ENGINE names the one running).
const ENGINE = process.env.KESTREL_ENGINE || 'chromium';
function chromiumOnly(why, name, fn) {
  test(`${name} (Chromium only: ${why})`, { skip: ENGINE !== 'chromium' && `needs ${why}` }, fn);
}

function withKills(bytes, pilot, kills) {
  const out = Buffer.from(bytes);
  out.writeUInt32LE(kills, KILLS_OFFSET + 4 * pilot);
  return out;
}

let browser;
let server;
before(async () => {
  browser = await launch();
  console.log(`engine: ${engineVersion(browser)}`);
  process.send?.({ engine: engineVersion(browser) }); // to run.mjs, for its last lines
  server = await servePage();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

// A fresh page for each test, with every request it makes after its load counted.
async function openPage(url = server.url, options = {}) {
  const context = await browser.newContext({ acceptDownloads: true, ...options });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(url);
  await page.waitForFunction(() => document.body.dataset.ready !== undefined);
  const lateRequests = [];
  page.on('request', (r) => lateRequests.push(r.url()));
  return { page, context, errors, lateRequests };
}

// Through the logo (any key) to the roster.
async function toRoster(page) {
  await waitForScreen(page, 'C O M A N C H E');
  await page.keyboard.press('Enter');
  await waitForScreen(page, 'PILOT SELECTION/SAVE MENU');
}

async function openWithInput(page, name, bytes) {
  await page.setInputFiles('#file-input', { name, mimeType: 'application/octet-stream', buffer: Buffer.from(bytes) });
}

// From the roster into the kills prompt of the pilot the bar stands on.
async function toKillsPrompt(page) {
  await page.keyboard.press('Enter');
  await waitForScreen(page, 'PILOT EDITING MENU');
  await page.keyboard.press('3');
  await page.keyboard.press('Enter');
  await waitForScreen(page, "Your Pilot's number of KILLS is");
}

// Pilot 2's kills to 120 from the roster, back to the roster.
async function setPilot2Kills(page) {
  await page.keyboard.press('ArrowDown');
  await toKillsPrompt(page);
  await page.keyboard.type('120');
  await page.keyboard.press('Enter');
  await waitForScreen(page, 'Edit Total Number of KILLS - 120');
  await page.keyboard.press('Escape');
  await waitForScreen(page, 'PILOT SELECTION/SAVE MENU');
}

// From the roster to the save question: the save line is the ninth.
async function toSaveQuestion(page) {
  for (let i = 0; i < 8; i++) await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await waitForScreen(page, 'Do you really want to do this?');
}

async function saveAndDownload(page) {
  const download = page.waitForEvent('download');
  await page.keyboard.press('y');
  await page.keyboard.press('Enter');
  const d = await download;
  return { name: d.suggestedFilename(), bytes: readFileSync(await d.path()) };
}

async function quit(page) {
  await page.keyboard.press('Escape');
  return waitForEnd(page);
}

function rowOf(rows, text) {
  const r = rows.findIndex((row) => row.includes(text));
  assert.ok(r >= 0, `"${text}" is not on the screen`);
  return [r, rows[r].indexOf(text)];
}

describe('the page, served from 127.0.0.1', () => {
  let t;
  beforeEach(async () => { t = await openPage(); });
  afterEach(async () => {
    await t.context.close();
    assert.deepEqual(t.errors, [], 'errors on the page');
  });

  test('the road of one edit: pilot 2 to 120 kills, saved with y, downloaded byte for byte', async () => {
    const { page } = t;
    await openWithInput(page, 'DEMO.NAM', DEMO);
    await toRoster(page);
    assert.match(await page.textContent('#note'), /download named DEMO\.NAM/);
    await setPilot2Kills(page);
    await toSaveQuestion(page);
    assert.match(await screenText(page), /You are about to OVERWRITE DEMO\.NAM !!/);
    const saved = await saveAndDownload(page);
    assert.equal(saved.name, 'DEMO.NAM');
    assert.deepEqual(saved.bytes, withKills(DEMO, 1, 120));
    await waitForScreen(page, 'PILOT SELECTION/SAVE MENU');
    const end = await quit(page);
    assert.equal(end.status, 0);
    assert.equal(end.message, '');
    assert.match(end.statusLine, /exit status 0/);
    assert.deepEqual(t.lateRequests, [], 'requests after the load');
  });

  test('a download keeps the bytes past 1450, and a second save downloads the file again', async () => {
    const { page } = t;
    const tail = Buffer.from('the game keeps more here');
    const file = Buffer.concat([DEMO, tail]);
    await openWithInput(page, 'COMANCHE.NAM', file);
    await toRoster(page);
    await setPilot2Kills(page);
    await toSaveQuestion(page);
    const first = await saveAndDownload(page);
    assert.equal(first.name, 'COMANCHE.NAM');
    assert.deepEqual(first.bytes, withKills(file, 1, 120));
    // The page's copy is the file now: no change warning the second time.
    await waitForScreen(page, 'PILOT SELECTION/SAVE MENU');
    await toSaveQuestion(page);
    assert.doesNotMatch(await screenText(page), /WARNING/);
    const second = await saveAndDownload(page);
    assert.deepEqual(second.bytes, first.bytes);
    assert.equal((await quit(page)).status, 0);
    assert.deepEqual(t.lateRequests, []);
  });

  // The File System Access picker cannot run headless; a handle from the page's
  // private file system goes the same way once the page has it.
  test('a save in place writes into the file itself, keeps its tail, and sees a change made behind its back',
       { skip: unsupported('fileSystemAccess') }, async () => {
    const { page } = t;
    const tail = [...Buffer.from('tail bytes')];
    const file = [...DEMO, ...tail];
    await page.evaluate(async (bytes) => {
      const root = await navigator.storage.getDirectory();
      const handle = await root.getFileHandle('COMANCHE.NAM', { create: true });
      const out = await handle.createWritable();
      await out.write(new Uint8Array(bytes));
      await out.close();
      window.testHandle = handle;
      await window.kestrel.openHandle(handle);
    }, file);
    await toRoster(page);
    assert.match(await page.textContent('#note'), /cannot keep a backup/);
    await setPilot2Kills(page);
    // Another program writes the file: pilot 1's kills become 7.
    await page.evaluate(async (at) => {
      const out = await window.testHandle.createWritable({ keepExistingData: true });
      await out.write({ type: 'write', position: at, data: new Uint8Array([7]) });
      await out.close();
    }, KILLS_OFFSET);
    await toSaveQuestion(page);
    assert.match(await screenText(page), new RegExp(CHANGED_WARNING));
    await page.keyboard.press('y');
    await page.keyboard.press('Enter');
    await waitForScreen(page, 'PILOT SELECTION/SAVE MENU');
    const written = await page.evaluate(async () => [...new Uint8Array(await (await window.testHandle.getFile()).arrayBuffer())]);
    // The program's image over the first 1450 bytes, the rest as it was.
    assert.deepEqual(Buffer.from(written), withKills(Buffer.from(file), 1, 120));
    // Saved in place: the next look finds the file as the program wrote it.
    await toSaveQuestion(page);
    assert.doesNotMatch(await screenText(page), /WARNING/);
    await page.keyboard.press('n');
    await page.keyboard.press('Enter');
    await waitForScreen(page, 'PILOT SELECTION/SAVE MENU');
    assert.equal((await quit(page)).status, 0);
    assert.deepEqual(t.lateRequests, []);
  });

  test('a file in place that is deleted before the save: the warning, then the save window says why and the run goes on',
       { skip: unsupported('fileSystemAccess') }, async () => {
    const { page } = t;
    await page.evaluate(async (bytes) => {
      const root = await navigator.storage.getDirectory();
      const handle = await root.getFileHandle('GONE.NAM', { create: true });
      const out = await handle.createWritable();
      await out.write(new Uint8Array(bytes));
      await out.close();
      await window.kestrel.openHandle(handle);
    }, [...DEMO]);
    await toRoster(page);
    await page.evaluate(async () => (await navigator.storage.getDirectory()).removeEntry('GONE.NAM'));
    await toSaveQuestion(page);
    assert.match(await screenText(page), /WARNING: The file was REPLACED or DELETED!/);
    await page.keyboard.press('y');
    await page.keyboard.press('Enter');
    await waitForScreen(page, 'Your edits are kept. Press any key.');
    assert.match(await screenText(page), /ERR -- Unable To Write Your Data File!/);
    await page.keyboard.press('x');
    await waitForScreen(page, 'PILOT SELECTION/SAVE MENU');
    assert.doesNotMatch(await screenText(page), /Unable To Write/);
    const end = await quit(page);
    assert.doesNotMatch(end.message, /ERR --/);
    assert.equal(end.status, 0);
  });

  test('a file named h shows the help text, as the command line would', async () => {
    const { page } = t;
    await openWithInput(page, 'h', DEMO);
    const end = await waitForEnd(page);
    assert.match(end.message, /KESTREL VER 1\.1/);
    assert.match(end.message, /USAGE:  kestrel \[pilot filename\],/);
    assert.equal(end.status, 0);
  });

  test('a click on a roster line opens that pilot; a double click opens only its editing menu', async () => {
    const { page } = t;
    await page.click('#demo');
    await toRoster(page);
    const [row, col] = rowOf(await screenRows(page), 'Pilot 4:');
    const at = await cellCentre(page, row, col + 4);
    await page.mouse.click(at.x, at.y);
    await waitForScreen(page, 'PILOT EDITING MENU');
    await page.keyboard.press('Escape');
    await waitForScreen(page, 'PILOT SELECTION/SAVE MENU');
    const two = await cellCentre(page, row - 2, col + 4); // pilot 2's line
    await page.mouse.dblclick(two.x, two.y);
    await waitForScreen(page, 'PILOT EDITING MENU');
    await page.waitForTimeout(600);
    const editing = await screenText(page);
    assert.doesNotMatch(editing, /Enter\s+a NEW number/, 'the double click went on to a question');
    await page.keyboard.press('1');
    await page.keyboard.press('Enter');
    await waitForScreen(page, "Your Pilot's SCORE is currently");
    await page.keyboard.press('Escape');
    await waitForScreen(page, 'PILOT EDITING MENU');
    await page.keyboard.press('Escape');
    await waitForScreen(page, 'PILOT SELECTION/SAVE MENU');
    assert.equal((await quit(page)).status, 0);
  });

  test('the text layer marks the menu line the bar stands on, and only that', async () => {
    const { page } = t;
    const marked = () => page.$$eval('#screen mark', (marks) => marks.map((m) => m.textContent.trim()));
    await page.click('#demo');
    await waitForScreen(page, 'C O M A N C H E');
    assert.deepEqual(await marked(), [], 'the logo has no bar');
    await page.keyboard.press('Enter');
    await waitForScreen(page, 'PILOT SELECTION/SAVE MENU');
    assert.deepEqual(await marked(), ['Pilot 1:  R. HALVORSEN']);
    await page.keyboard.press('ArrowDown');
    await page.waitForFunction(() => document.querySelector('#screen mark')?.textContent.includes('Pilot 2'));
    assert.deepEqual(await marked(), ['Pilot 2:  T. OKONKWO']);
    await page.keyboard.press('Enter');
    await waitForScreen(page, 'PILOT EDITING MENU');
    assert.match((await marked()).join('|'), /^1\)\s+Edit Pilot Total SCORE - \d+$/);
    await page.keyboard.press('Escape');
    await waitForScreen(page, 'PILOT SELECTION/SAVE MENU');
    assert.equal((await quit(page)).status, 0);
  });

  test('the text cursor stands where the answer goes, in the prompt\'s colour, and goes with the prompt', async () => {
    const { page } = t;
    await page.click('#demo');
    await toRoster(page);
    await toKillsPrompt(page);
    const cursorCell = () => page.evaluate(() => {
      const c = document.getElementById('cursor');
      if (c.hidden) return null;
      const box = document.getElementById('canvas').getBoundingClientRect(), at = c.getBoundingClientRect();
      return { row: Math.floor((at.top - box.top) / box.height * 25), col: Math.round((at.left - box.left) / box.width * 80),
               colour: getComputedStyle(c).backgroundColor };
    });
    const [row, col] = rowOf(await screenRows(page), '(<Esc> to exit):');
    const before = await cursorCell();
    assert.ok(before, 'no cursor at the question');
    assert.equal(before.row, row);
    assert.ok(before.col > col, `the cursor at column ${before.col}, before the question's end`);
    assert.equal(before.colour, 'rgb(170, 0, 0)'); // the prompt's red
    await page.keyboard.type('12');
    await waitForScreen(page, /exit\): *12/);
    assert.deepEqual(await cursorCell(), { ...before, col: before.col + 2 });
    await page.keyboard.press('Escape');
    await waitForScreen(page, 'PILOT EDITING MENU');
    assert.equal(await cursorCell(), null);
    await page.keyboard.press('Escape');
    await waitForScreen(page, 'PILOT SELECTION/SAVE MENU');
    assert.equal((await quit(page)).status, 0);
  });

  test('Esc at the roster ends the run with status 0, and the page starts it again', async () => {
    const { page } = t;
    // Leaving the page asks first while the program runs, and only then.
    const leavingAsks = () => page.evaluate(() => {
      const leaving = new Event('beforeunload', { cancelable: true });
      window.dispatchEvent(leaving);
      return leaving.defaultPrevented;
    });
    assert.equal(await leavingAsks(), false);
    await page.click('#demo');
    await toRoster(page);
    assert.equal(await leavingAsks(), true);
    const end = await quit(page);
    assert.equal(await leavingAsks(), false);
    assert.equal(end.status, 0);
    assert.equal(end.message, '');
    assert.ok(await page.isVisible('#again'));
    assert.ok(await page.isHidden('#display'));
    await page.click('#again');
    await openWithInput(page, 'DEMO.NAM', DEMO);
    await toRoster(page);
    assert.match(await screenText(page), /Pilot 2:\s+T\. OKONKWO/);
    assert.equal((await quit(page)).status, 0);
  });

  for (const [what, size] of [['a short file', PILOT_FILE_SIZE - 1], ['an empty file', 0]]) {
    test(`${what} ends the run with the read message and status 0`, async () => {
      const { page } = t;
      await openWithInput(page, 'COMANCHE.NAM', DEMO.subarray(0, size));
      await waitForScreen(page, 'C O M A N C H E');
      await page.keyboard.press('Enter');
      const end = await waitForEnd(page);
      assert.equal(end.message, READ_FAILED);
      assert.equal(end.status, 0);
    });
  }

  test('the canvas shows what the text layer holds, in the VGA colours', async () => {
    const { page } = t;
    await page.click('#demo');
    await toRoster(page);
    const rows = await screenRows(page);
    assert.equal(rows.length, 25);
    for (const row of rows) assert.equal([...row].length, 80);
    // Each cell as its colours and its foreground's shape.
    const cell = (r, c) => page.evaluate(([r, c]) => {
      const px = document.getElementById('canvas').getContext('2d').getImageData(c * 8, r * 16, 8, 16).data;
      const hex = (i) => `#${[px[i], px[i + 1], px[i + 2]].map((v) => v.toString(16).padStart(2, '0')).join('')}`;
      const bg = hex(0);
      const colours = new Set();
      let shape = '';
      for (let i = 0; i < px.length; i += 4) {
        colours.add(hex(i));
        shape += hex(i) === bg ? '.' : '#';
      }
      return { bg, colours: [...colours].sort(), shape };
    }, [r, c]);
    const [bar, barCol] = rowOf(rows, 'Pilot 1:');
    const [plain, plainCol] = rowOf(rows, 'Pilot 2:');
    // The bar: the roster's black on cyan reversed; the next line as it is.
    const onBar = await cell(bar, barCol);
    const offBar = await cell(plain, plainCol);
    assert.deepEqual(onBar.colours, [VGA.black, VGA.cyan].sort());
    assert.equal(onBar.bg, VGA.black);
    assert.equal(offBar.bg, VGA.cyan);
    assert.equal(onBar.shape, offBar.shape, 'the same letter in other colours');
    assert.notEqual((await cell(plain, plainCol + 1)).shape, offBar.shape, 'another letter');
    // A blank in the roster is its background alone; the black frame is all black.
    assert.deepEqual((await cell(plain, plainCol - 1)).colours, [VGA.cyan]);
    assert.equal(rows[0][0], '╔');
    assert.deepEqual((await cell(0, 0)).colours, [VGA.black]);
    // The roster's border: black on cyan.
    const top = rows.findIndex((row, r) => r > 0 && row.includes('╔'));
    const left = rows[top].indexOf('╔');
    const border = await cell(top, left + 1);
    assert.equal(border.bg, VGA.cyan);
    assert.deepEqual(border.colours, [VGA.black, VGA.cyan].sort());
    assert.equal((await quit(page)).status, 0);
  });

  test('F5, Ctrl+R and Alt keys stay with the program; the browser keeps its shortcuts the program does not read', async () => {
    const { page } = t;
    await page.click('#demo');
    await toRoster(page);
    await page.evaluate(() => {
      window.keysSeen = [];
      window.addEventListener('keydown', (e) => window.keysSeen.push([e.key, e.defaultPrevented]));
      window.stillHere = true;
    });
    const keys = [
      ['F5', 'F5', true], ['Control+r', 'r', true], ['Control+Shift+R', 'R', true], ['Alt+f', 'f', true],
      ['Alt+ArrowLeft', 'ArrowLeft', true], ['Control+u', 'u', true], ['Shift+F10', 'F10', true],
      // Back and forward in Safari.
      ['Meta+ArrowLeft', 'ArrowLeft', true], ['Meta+BracketLeft', '[', true], ['Meta+BracketRight', ']', true],
      // The browser's own, which the program does not read: find, zoom.
      ['Control+f', 'f', false], ['Control+Minus', '-', false],
    ];
    for (const [key] of keys) await page.keyboard.press(key);
    const seen = await page.evaluate(() => window.keysSeen.filter(([k]) => !['Control', 'Shift', 'Alt', 'Meta'].includes(k)));
    assert.deepEqual(seen, keys.map(([, name, kept]) => [name, kept]));
    assert.equal(await page.evaluate(() => window.stillHere), true);
    await waitForScreen(page, 'PILOT SELECTION/SAVE MENU');
    // With the screen's text selected, Ctrl+C is the browser's copy.
    await page.evaluate(() => {
      window.keysSeen = [];
      const range = document.createRange();
      range.selectNodeContents(document.querySelector('#screen > div:nth-child(8)'));
      window.getSelection().addRange(range);
    });
    await page.keyboard.press('Control+c');
    assert.deepEqual(await page.evaluate(() => window.keysSeen.filter(([k]) => k === 'c')), [['c', false]]);
    await page.evaluate(() => window.getSelection().removeAllRanges());
    assert.equal((await quit(page)).status, 0);
  });

  test('Ctrl+U erases the answer typed so far, and Alt+U does not', async () => {
    const { page } = t;
    await page.click('#demo');
    await toRoster(page);
    await toKillsPrompt(page);
    await page.keyboard.type('12');
    await page.keyboard.press('Control+u');
    await page.keyboard.type('7');
    await page.keyboard.press('Alt+u');
    await page.keyboard.type('4');
    await waitForScreen(page, /exit\): *74 /);
    await page.keyboard.press('Enter');
    await waitForScreen(page, 'Edit Total Number of KILLS - 74');
  });

  test('a file dropped anywhere on the page is opened', async () => {
    const { page } = t;
    await page.evaluate((bytes) => {
      const data = new DataTransfer();
      data.items.add(new File([new Uint8Array(bytes)], 'DROPPED.NAM'));
      document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
    }, [...DEMO]);
    await toRoster(page);
    await toSaveQuestion(page);
    assert.match(await screenText(page), /OVERWRITE DROPPED\.NAM !!/);
    await page.keyboard.press('n');
    await page.keyboard.press('Enter');
    await waitForScreen(page, 'PILOT SELECTION/SAVE MENU');
    assert.equal((await quit(page)).status, 0);
  });

  test('the page was served once, and nothing else was asked of the server', () => {
    assert.ok(server.requests.length >= 1);
    assert.deepEqual([...new Set(server.requests)], ['/kestrel.html']);
  });
});

// The text layer's marked lines, and what the screen reader's live region says.
const marked = (page) => page.$$eval('#screen mark', (marks) => marks.map((m) => m.textContent.trim()));
const spoken = (page) => page.textContent('#live');
const changes = (page) => page.$$eval('#changes:not([hidden]) li', (items) => items.map((i) => i.textContent));

// Where the screen stands, and how its text layer's rows lie over it.
const screenBox = (page) => page.evaluate(() => {
  const box = document.getElementById('canvas').getBoundingClientRect();
  const rows = [...document.querySelectorAll('#screen > div')].map((r) => {
    const b = r.getBoundingClientRect();
    return { top: b.top, left: b.left, width: b.width };
  });
  const root = document.documentElement;
  return { left: box.left, top: box.top, width: box.width, height: box.height, rows,
           dpr: window.devicePixelRatio, viewWidth: root.clientWidth, viewHeight: root.clientHeight,
           rendering: getComputedStyle(document.getElementById('canvas')).imageRendering };
});

async function axeViolations(page) {
  if (!(await page.evaluate(() => typeof window.axe !== 'undefined'))) await page.evaluate(AXE);
  return page.evaluate(async () => {
    const result = await window.axe.run(document);
    return result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
  });
}

describe('the page around the screen', () => {
  let t;
  // A fresh page with the demo file open at the roster.
  async function demoAtRoster(options) {
    t = await openPage(server.url, options);
    await t.page.click('#demo');
    await toRoster(t.page);
    return t.page;
  }
  afterEach(async () => {
    await t?.context.close();
    assert.deepEqual(t?.errors ?? [], [], 'errors on the page');
    t = null;
  });

  // Device pixels per font pixel: whole from 2 up, any below; the screen whole in view.
  const sizes = [
    { view: [1280, 800], dpr: 1, scale: 1.5125 }, // wide: the list beside, so less than the height allows
    { view: [1920, 1080], dpr: 1, scale: 2 },
    { view: [1920, 1080], dpr: 2, scale: 5 },     // a zoom of 200 %, or a screen of twice the density
    { view: [800, 600], dpr: 1, scale: 1.2375 },  // the list under the screen; the width decides
    { view: [500, 300], dpr: 1, scale: null },    // the height decides: below 1
    { view: [360, 640], dpr: 1.5, scale: null },
  ];
  for (const { view: [width, height], dpr, scale } of sizes) {
    test(`the screen fills a ${width} x ${height} window at ${dpr} device pixels per pixel`,
         { skip: dpr !== 1 && unsupported('deviceScaleFactor') }, async () => {
      const page = await demoAtRoster({ viewport: { width, height }, deviceScaleFactor: dpr });
      const box = await screenBox(page);
      const used = box.width * box.dpr / 640;
      assert.ok(Math.abs(box.width / box.height - 640 / 400) < 0.01, 'the screen keeps its shape');
      assert.ok(box.left >= 0 && box.top >= 0, 'the screen starts inside the window');
      assert.ok(box.left + box.width <= box.viewWidth + 0.5 && box.top + box.height <= box.viewHeight + 0.5,
        `the screen ${box.width} x ${box.height} at ${box.left},${box.top} is cut off`);
      if (scale !== null) assert.ok(Math.abs(used - scale) < 0.01, `scale ${used}, not ${scale}`);
      else assert.ok(used < 1, `scale ${used}`);
      if (used < 2) assert.equal(box.rendering, 'pixelated');
      else assert.equal(used, Math.round(used), 'a whole scale from 2 up');
      // Each text row on its row of cells, as wide as the screen.
      box.rows.forEach((row, r) => {
        assert.ok(Math.abs(row.top - (box.top + r * box.height / 25)) < 0.5, `row ${r} at ${row.top}`);
        assert.ok(Math.abs(row.width - box.width) < 1, `row ${r} ${row.width} wide`);
      });
      assert.equal((await quit(page)).status, 0);
    });
  }

  test('a window made smaller and larger while the program runs: the screen follows, never cut off',
       { skip: unsupported('narrowWindow') }, async () => {
    const page = await demoAtRoster();
    for (const [width, height] of [[700, 420], [1200, 900], [420, 700]]) {
      await page.setViewportSize({ width, height });
      await page.waitForFunction(([w, h]) => {
        const b = document.getElementById('canvas').getBoundingClientRect();
        return b.right <= w + 0.5 && b.bottom <= h + 0.5 && (b.right >= w - 340 || b.bottom >= h - 120);
      }, [width, height]);
    }
    assert.equal((await quit(page)).status, 0);
  });

  test('hover: within the cell the page sent last, after a menu opened, the bar follows the pointer', async () => {
    const page = await demoAtRoster();
    const [row, col] = rowOf(await screenRows(page), 'Pilot 4:');
    const at = await cellCentre(page, row, col + 4);
    await page.mouse.click(at.x, at.y);
    await waitForScreen(page, 'PILOT EDITING MENU');
    // The editing menu opens with its bar on its first line; the mouse stands over its third.
    assert.match((await marked(page)).join('|'), /^1\)/);
    await page.mouse.move(at.x + 1, at.y + 1);
    await page.waitForFunction(() => /^3\)/.test(document.querySelector('#screen mark')?.textContent.trim() ?? ''));
    await page.keyboard.press('Escape');
    await waitForScreen(page, 'PILOT SELECTION/SAVE MENU');
    assert.equal((await quit(page)).status, 0);
  });

  test('the text layer holds the letter under the pointer, and the bar\'s line whole', async () => {
    const page = await demoAtRoster();
    const rows = await screenRows(page);
    const [title, titleCol] = rowOf(rows, 'SELECTION');
    const [row, col] = rowOf(rows, 'J. MARSH');
    // On a letter of the title, then on a letter of a line, which the bar follows.
    for (const [r, c, bar] of [[title, titleCol + 2, 'Pilot 1:  R. HALVORSEN'], [row, col + 3, 'Pilot 4:  J. MARSH']]) {
      const at = await cellCentre(page, r, c);
      const before = await page.evaluate(([r, c]) => [...document.getElementById('canvas').getContext('2d')
        .getImageData(c * 8, r * 16, 8, 16).data].join(','), [r, c]);
      await page.mouse.move(at.x, at.y);
      await page.waitForFunction(([r, c, before]) => [...document.getElementById('canvas').getContext('2d')
        .getImageData(c * 8, r * 16, 8, 16).data].join(',') !== before, [r, c, before]); // the pointer, drawn
      await page.waitForFunction((b) => document.querySelector('#screen mark')?.textContent.trim() === b, bar);
      assert.equal((await screenRows(page)).join('\n'), rows.join('\n'),
        'the text layer is the screen as drawn, whatever the pointer covers');
      assert.deepEqual(await marked(page), [bar]);
    }
    assert.equal((await quit(page)).status, 0);
  });

  test('what a save will write: listed after each edit, the same at the save question, emptied by the save', async () => {
    t = await openPage();
    const { page } = t;
    await openWithInput(page, 'COMANCHE.NAM', withKills(DEMO, 1, 31));
    await toRoster(page);
    assert.deepEqual(await changes(page), []);
    assert.ok(await page.isVisible('#no-changes'));
    await setPilot2Kills(page);
    assert.deepEqual(await changes(page), ['Pilot 2, kills: 31 \u2192 120']);
    await toSaveQuestion(page);
    assert.deepEqual(await changes(page), ['Pilot 2, kills: 31 \u2192 120']);
    await saveAndDownload(page);
    await waitForScreen(page, 'PILOT SELECTION/SAVE MENU');
    await page.waitForFunction(() => document.getElementById('changes').hidden);
    assert.deepEqual(await changes(page), []);
    assert.ok(await page.isVisible('#no-changes'));
    assert.equal((await quit(page)).status, 0);
  });

  test('the first view says the keys, where the file stays, how this browser saves, the version and the licence', async () => {
    t = await openPage();
    const { page } = t;
    const guide = await page.textContent('#guide');
    for (const words of [/arrows/, /Enter/, /Esc/, /mouse/, /stays on your machine/, /KESTREL 1\.1\b/, /MIT licence/]) {
      assert.match(guide, words);
    }
    const inPlace = await page.evaluate(() => 'showOpenFilePicker' in window);
    assert.match(guide, inPlace ? /write the file you choose .* in place/ : /as a download/);
    await page.click('#demo');
    await toRoster(page);
    assert.match(await page.textContent('#note'), /the demo file/);
    assert.doesNotMatch(await page.textContent('#note'), /your own file/);
    assert.equal((await quit(page)).status, 0);
  });

  test('a screen reader hears the chosen line and a prompt\'s question and answer, without frames; the screen is not live', async () => {
    const page = await demoAtRoster();
    assert.equal(await page.evaluate(() => document.querySelector('[aria-live]:not(#live)')), null, 'a live region besides the one');
    assert.equal(await page.evaluate(() => document.getElementById('live').getAttribute('role')), 'status');
    assert.equal(await spoken(page), 'Pilot 1: R. HALVORSEN');
    await page.keyboard.press('ArrowDown');
    await page.waitForFunction(() => document.getElementById('live').textContent === 'Pilot 2: T. OKONKWO');
    await page.keyboard.press('Enter');
    await waitForScreen(page, 'PILOT EDITING MENU');
    await page.waitForFunction(() => /^1\) Edit Pilot Total SCORE - \d+$/.test(document.getElementById('live').textContent));
    await page.keyboard.press('3');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => /number of KILLS is/.test(document.getElementById('live').textContent));
    const question = await spoken(page);
    assert.doesNotMatch(question, /[\u2500-\u259f]/, 'frame glyphs');
    assert.match(question, /Enter a NEW number/i);
    await page.keyboard.type('12');
    await page.waitForFunction(() => document.getElementById('live').textContent === '12');
    await page.keyboard.press('Backspace');
    await page.waitForFunction(() => document.getElementById('live').textContent === '1');
    await page.keyboard.press('Escape');
    await waitForScreen(page, 'PILOT EDITING MENU');
    // An edit: what a save will write now is heard, as it is shown.
    await page.keyboard.press('3');
    await page.keyboard.press('Enter');
    await waitForScreen(page, "Your Pilot's number of KILLS is");
    await page.keyboard.type('120');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => /^A save will write: Pilot 2, kills: \d+ \u2192 120\. 1\) Edit Pilot Total SCORE/.test(document.getElementById('live').textContent));
    // The whole screen stays there to be read, as text.
    assert.match(await page.textContent('#screen'), /Edit Total Number of KILLS/);
  });

  chromiumOnly('the accessibility tree through playwright', 'the accessibility tree: the screen as a region of text, the spoken line as a status', async () => {
    const page = await demoAtRoster();
    const tree = await page.locator('main').ariaSnapshot();
    assert.match(tree, /- region "KESTREL screen, as text"/);
    assert.match(tree, /- status: "Pilot 1: R\. HALVORSEN"/);
    assert.match(tree, /- heading "What a save will write"/);
    assert.doesNotMatch(tree, /img|canvas/, 'the canvas is hidden from the tree');
    assert.equal((await quit(page)).status, 0);
  });

  test('axe finds nothing before, during and after a run', async () => {
    t = await openPage();
    const { page } = t;
    assert.deepEqual(await axeViolations(page), [], 'the first view');
    await page.click('#demo');
    await toRoster(page);
    assert.deepEqual(await axeViolations(page), [], 'the roster');
    await setPilot2Kills(page);
    await toSaveQuestion(page);
    assert.deepEqual(await axeViolations(page), [], 'the save question, with a change listed');
    await page.keyboard.press('n');
    await page.keyboard.press('Enter');
    await waitForScreen(page, 'PILOT SELECTION/SAVE MENU');
    await page.keyboard.press('Escape');
    await waitForScreen(page, 'Do you really want to');
    await page.keyboard.press('y');
    await page.keyboard.press('Enter');
    await waitForEnd(page);
    assert.deepEqual(await axeViolations(page), [], 'the end');
  });

  chromiumOnly('forced colours emulation', 'a contrast theme: the screen looks as in normal colours, the chosen line with it', async () => {
    const page = await demoAtRoster();
    const normal = await page.locator('#display').screenshot();
    await page.emulateMedia({ forcedColors: 'active' });
    await page.waitForFunction(() => matchMedia('(forced-colors: active)').matches);
    const forced = await page.locator('#display').screenshot();
    assert.ok(forced.equals(normal), 'the screen differs under forced colours');
    await page.emulateMedia({ forcedColors: 'none' });
    assert.equal((await quit(page)).status, 0);
  });

  chromiumOnly('touch emulation', 'by touch alone: the key strip and taps, one edit and a save', async () => {
    t = await openPage(server.url, { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true });
    const { page } = t;
    const tapKey = async (key) => page.tap(`#keys button[data-key="${key}"]`);
    await page.tap('#demo');
    await waitForScreen(page, 'C O M A N C H E');
    assert.deepEqual(await page.$$eval('#keys button', (b) => b.map((k) => k.dataset.key)),
      [...'1234567890', 'Backspace', 'Enter', 'Escape', 'y', 'n', 'ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight']);
    // The screen as wide as the phone, the strip under it, both in view.
    const box = await screenBox(page);
    const strip = await page.locator('#keys').boundingBox();
    assert.ok(box.left >= 0 && box.left + box.width <= 390.5, `the screen ${box.left} + ${box.width}`);
    assert.ok(box.width > 300, `the screen only ${box.width} wide`);
    assert.ok(strip.y >= box.top + box.height && strip.y + strip.height <= 844, 'the strip under the screen, in view');
    await tapKey('Enter');
    await waitForScreen(page, 'PILOT SELECTION/SAVE MENU');
    // A tap on pilot 2's line opens it, as a click does.
    const [row, col] = rowOf(await screenRows(page), 'Pilot 2:');
    const at = await cellCentre(page, row, col + 4);
    await page.touchscreen.tap(at.x, at.y);
    await waitForScreen(page, 'PILOT EDITING MENU');
    await tapKey('3');
    await tapKey('Enter');
    await waitForScreen(page, "Your Pilot's number of KILLS is");
    for (const k of '1209') await tapKey(k);
    await tapKey('Backspace');
    await tapKey('Enter');
    await waitForScreen(page, 'Edit Total Number of KILLS - 120');
    await tapKey('Escape');
    await waitForScreen(page, 'PILOT SELECTION/SAVE MENU');
    for (let i = 0; i < 7; i++) await tapKey('ArrowDown');
    await tapKey('ArrowUp');
    await tapKey('ArrowDown');
    await tapKey('ArrowDown');
    await tapKey('Enter');
    await waitForScreen(page, 'Do you really want to do this?');
    const download = page.waitForEvent('download');
    await tapKey('y');
    await tapKey('Enter');
    assert.deepEqual(readFileSync(await (await download).path()), withKills(DEMO, 1, 120));
    await waitForScreen(page, 'PILOT SELECTION/SAVE MENU');
    await tapKey('Escape');
    assert.equal((await waitForEnd(page)).status, 0);
  });
});

describe('the page, opened from disk', () => {
  test('runs from file:// with the demo file', async () => {
    const t = await openPage(pathToFileURL(PAGE).href);
    try {
      await t.page.click('#demo');
      await toRoster(t.page);
      await setPilot2Kills(t.page);
      await toSaveQuestion(t.page);
      assert.deepEqual((await saveAndDownload(t.page)).bytes, withKills(DEMO, 1, 120));
      assert.equal((await quit(t.page)).status, 0);
      assert.deepEqual(t.lateRequests, []);
      assert.deepEqual(t.errors, []);
    } finally {
      await t.context.close();
    }
  });
});
