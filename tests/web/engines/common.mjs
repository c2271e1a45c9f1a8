// The part of Playwright's Page the browser cases use, for the engines Playwright
// does not drive here (Firefox over WebDriver BiDi, WebKitGTK over WebDriver). An
// engine gives a page four things: run(expression) in the page, performActions
// (W3C input actions, the same in both protocols), setFiles on a file input and a
// download folder; everything else is built on those, once, here.
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';

export function scratchDir(what) {
  return mkdtempSync(join(tmpdir(), `kestrel-${what}-`));
}

const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));

// Playwright's key names as W3C WebDriver key values; one character stands for itself.
const KEYS = {
  Backspace: '\uE003', Tab: '\uE004', Enter: '\uE007', Shift: '\uE008', Control: '\uE009', Alt: '\uE00A',
  Pause: '\uE00B', Escape: '\uE00C', Space: ' ', PageUp: '\uE00E', PageDown: '\uE00F', End: '\uE010',
  Home: '\uE011', ArrowLeft: '\uE012', ArrowUp: '\uE013', ArrowRight: '\uE014', ArrowDown: '\uE015',
  Insert: '\uE016', Delete: '\uE017', Meta: '\uE03D', ControlOrMeta: '\uE009',
  Minus: '-', Equal: '=', Comma: ',', Period: '.', Slash: '/', Semicolon: ';', Quote: "'",
  BracketLeft: '[', BracketRight: ']', Backslash: '\\', Backquote: '`',
  ...Object.fromEntries(Array.from({ length: 12 }, (_, i) => [`F${i + 1}`, String.fromCharCode(0xE031 + i)])),
};
const SHIFT = KEYS.Shift;

function keyValue(name, shifted) {
  if ([...name].length === 1) return name;
  if (/^Key[A-Z]$/.test(name)) return shifted ? name[3] : name[3].toLowerCase();
  if (/^Digit[0-9]$/.test(name)) return name[5];
  const value = KEYS[name];
  if (value === undefined) throw new Error(`unknown key "${name}"`);
  return value;
}

// "Control+Shift+R" as its keys in the order they go down; "Shift++" ends in "+".
function splitCombo(combo) {
  const keys = [];
  let rest = combo;
  for (let at = rest.indexOf('+', 1); at > 0; at = rest.indexOf('+', 1)) {
    keys.push(rest.slice(0, at));
    rest = rest.slice(at + 1);
  }
  keys.push(rest);
  return keys;
}

const BUTTONS = { left: 0, middle: 1, right: 2 };

class Keyboard {
  constructor(page) { this.page = page; this.held = new Set(); }
  value(name) { return keyValue(name, this.held.has(SHIFT)); }
  async send(actions) { await this.page.performActions([{ type: 'key', id: 'keyboard', actions }]); }
  async down(name) {
    const value = this.value(name);
    this.held.add(value);
    await this.send([{ type: 'keyDown', value }]);
  }
  async up(name) {
    const value = this.value(name);
    this.held.delete(value);
    await this.send([{ type: 'keyUp', value }]);
  }
  async press(combo, { delay = 0 } = {}) {
    const names = splitCombo(combo);
    const values = names.map((name, i) => keyValue(name, this.held.has(SHIFT) || names.slice(0, i).includes('Shift')));
    const pause = delay > 0 ? [{ type: 'pause', duration: delay }] : [];
    await this.send([...values.map((value) => ({ type: 'keyDown', value })), ...pause,
                     ...values.reverse().map((value) => ({ type: 'keyUp', value }))]);
  }
  async type(text, { delay = 0 } = {}) {
    const pause = delay > 0 ? [{ type: 'pause', duration: delay }] : [];
    await this.send([...text].flatMap((value) => [{ type: 'keyDown', value }, { type: 'keyUp', value }, ...pause]));
  }
  async insertText(text) {
    await this.page.evaluate((t) => document.execCommand('insertText', false, t), text);
  }
}

class Mouse {
  constructor(page) { this.page = page; this.x = 0; this.y = 0; }
  at(x, y) { return this.page.engine.wholePixels ? { x: Math.round(x), y: Math.round(y) } : { x, y }; }
  async send(actions) {
    await this.page.performActions([{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }]);
  }
  moves(x, y, steps = 1) {
    const out = [];
    for (let i = 1; i <= steps; i++) {
      const at = this.at(this.x + (x - this.x) * i / steps, this.y + (y - this.y) * i / steps);
      out.push({ type: 'pointerMove', origin: 'viewport', duration: 0, ...at });
    }
    this.x = x;
    this.y = y;
    return out;
  }
  async move(x, y, { steps = 1 } = {}) { await this.send(this.moves(x, y, steps)); }
  async down({ button = 'left' } = {}) { await this.send([{ type: 'pointerDown', button: BUTTONS[button] }]); }
  async up({ button = 'left' } = {}) { await this.send([{ type: 'pointerUp', button: BUTTONS[button] }]); }
  // Every press of a click in one list of actions, so that the engine counts them as
  // one double click.
  async click(x, y, { button = 'left', clickCount = 1, delay = 0 } = {}) {
    const press = [{ type: 'pointerDown', button: BUTTONS[button] },
                   ...(delay > 0 ? [{ type: 'pause', duration: delay }] : []),
                   { type: 'pointerUp', button: BUTTONS[button] }];
    await this.send([...this.moves(x, y), ...Array.from({ length: clickCount }, () => press).flat()]);
  }
  async dblclick(x, y, options = {}) { await this.click(x, y, { ...options, clickCount: 2 }); }
  async wheel(deltaX, deltaY) {
    await this.page.performActions([{ type: 'wheel', id: 'wheel', actions: [
      { type: 'scroll', origin: 'viewport', ...this.at(this.x, this.y), deltaX, deltaY }] }]);
  }
}

// What a download gives the case: the name the page chose and the bytes, kept in a
// folder of their own so that the next download of the same name keeps that name.
class Download {
  constructor(name, path) { this.name = name; this.file = path; }
  suggestedFilename() { return this.name; }
  async path() { return this.file; }
  async saveAs(to) { copyFileSync(this.file, to); }
  async failure() { return null; }
}

// An expression that waits in the page until fn(arg) is truthy, as Playwright's
// waitForFunction does; polling from inside costs one round trip, not one a poll.
function poller(fn, arg, timeout) {
  return `new Promise((ok, fail) => {
    const f = (${fn}), arg = ${JSON.stringify(arg ?? null)}, end = performance.now() + ${timeout};
    const tick = () => {
      let v;
      try { v = f(arg); } catch (e) { fail(e); return; }
      Promise.resolve(v).then((v) => {
        if (v) ok(typeof v === 'object' ? true : v);
        else if (performance.now() > end) fail(new Error('timed out after ${timeout} ms waiting for ' + ${JSON.stringify(String(fn).slice(0, 200))}));
        else setTimeout(tick, 4);
      }, fail);
    };
    tick();
  })`;
}

// An engine's run() fails this way when the page it ran in went away under it.
const GONE = /navigat|destroyed|unload|detached|discarded|no such window|script was aborted/i;

export class EmulatedPage {
  constructor(engine, context) {
    this.engine = engine;
    this.owner = context;
    this.keyboard = new Keyboard(this);
    this.mouse = new Mouse(this);
    this.listeners = new Map();
    this.uploads = scratchDir('uploads');
    this.downloads = null; // the engine's download folder, watched once a case asks
    this.kept = scratchDir('downloads');
    this.downloadCount = 0;
    this.timer = null;
  }

  context() { return this.owner; }

  // ---- events ----

  on(name, listener) {
    if (!this.listeners.has(name)) this.listeners.set(name, []);
    this.listeners.get(name).push(listener);
    if (name === 'download') this.watchDownloads();
    this.listening?.(name);
    return this;
  }
  once(name, listener) {
    const once = (value) => { this.off(name, once); listener(value); };
    return this.on(name, once);
  }
  off(name, listener) {
    const list = this.listeners.get(name) || [];
    const at = list.indexOf(listener);
    if (at >= 0) list.splice(at, 1);
    return this;
  }
  emit(name, value) {
    for (const listener of [...(this.listeners.get(name) || [])]) listener(value);
  }
  hasListeners(name) { return (this.listeners.get(name) || []).length > 0; }

  waitForEvent(name, options = {}) {
    const timeout = typeof options === 'number' ? options : options.timeout ?? 30000;
    return new Promise((ok, fail) => {
      const timer = setTimeout(() => { this.off(name, got); fail(new Error(`no ${name} event within ${timeout} ms`)); }, timeout);
      const got = (value) => { clearTimeout(timer); this.off(name, got); ok(value); };
      this.on(name, got);
    });
  }

  // A file in the download folder is whole once the engine's partial file is gone
  // and its size has stood still for one look.
  watchDownloads() {
    if (this.timer || !this.downloads) return;
    const sizes = new Map();
    this.timer = setInterval(() => {
      let names;
      try { names = readdirSync(this.downloads); } catch { return; }
      const partial = names.filter((n) => /\.(part|download|wkdownload|crdownload)$/.test(n)).length > 0;
      for (const name of names) {
        if (partial || /\.(part|download|wkdownload|crdownload)$/.test(name)) continue;
        const from = join(this.downloads, name);
        const size = statSync(from).size;
        if (sizes.get(name) !== size) { sizes.set(name, size); continue; }
        sizes.delete(name);
        const folder = join(this.kept, String(++this.downloadCount));
        mkdirSync(folder);
        const to = join(folder, name);
        copyFileSync(from, to);
        rmSync(from);
        this.emit('download', new Download(name, to));
      }
    }, 25);
    this.timer.unref();
  }

  // ---- the page's script ----

  // A function runs with its argument; a string runs as a script of its own (a
  // library put into the page, say).
  async evaluate(fn, arg) {
    if (typeof fn !== 'function') return this.runScript(String(fn));
    return this.run(`(${fn})(${JSON.stringify(arg ?? null)})`);
  }

  async waitForFunction(fn, arg, { timeout = 30000 } = {}) {
    const end = Date.now() + timeout;
    for (;;) {
      try {
        return await this.run(poller(fn, arg, Math.max(0, end - Date.now())));
      } catch (e) {
        // A page loaded anew mid-wait: wait on in the new one, as Playwright does.
        if (!GONE.test(e.message) || Date.now() > end) throw e;
        await sleep(20);
      }
    }
  }

  async waitForTimeout(ms) { await sleep(ms); }

  async waitForSelector(selector, { state = 'visible', timeout = 30000 } = {}) {
    await this.waitForFunction(([sel, state]) => {
      const e = document.querySelector(sel);
      const shown = !!e && getComputedStyle(e).visibility !== 'hidden' &&
        e.getBoundingClientRect().width > 0 && e.getBoundingClientRect().height > 0;
      return { attached: !!e, detached: !e, visible: shown, hidden: !shown }[state];
    }, [selector, state], { timeout });
  }

  async $$eval(selector, fn, arg) {
    return this.run(`(${fn})([...document.querySelectorAll(${JSON.stringify(selector)})], ${JSON.stringify(arg ?? null)})`);
  }

  async $eval(selector, fn, arg) {
    await this.waitForSelector(selector, { state: 'attached' });
    return this.run(`(${fn})(document.querySelector(${JSON.stringify(selector)}), ${JSON.stringify(arg ?? null)})`);
  }

  async textContent(selector) { return this.$eval(selector, (e) => e.textContent); }
  async innerText(selector) { return this.$eval(selector, (e) => e.innerText); }
  async getAttribute(selector, name) { return this.$eval(selector, (e, n) => e.getAttribute(n), name); }
  async inputValue(selector) { return this.$eval(selector, (e) => e.value); }

  async isVisible(selector) {
    return this.evaluate((sel) => {
      const e = document.querySelector(sel);
      if (!e || getComputedStyle(e).visibility === 'hidden') return false;
      const box = e.getBoundingClientRect();
      return box.width > 0 && box.height > 0;
    }, selector);
  }
  async isHidden(selector) { return !(await this.isVisible(selector)); }

  async isEnabled(selector) { return this.$eval(selector, (e) => !e.disabled); }

  locator(selector) {
    const page = this;
    return {
      async boundingBox() {
        return page.evaluate((sel) => {
          const e = document.querySelector(sel);
          if (!e) return null;
          const b = e.getBoundingClientRect();
          return b.width || b.height ? { x: b.x, y: b.y, width: b.width, height: b.height } : null;
        }, selector);
      },
      click: (options) => page.click(selector, options),
      textContent: () => page.textContent(selector),
      isVisible: () => page.isVisible(selector),
      count: () => page.evaluate((sel) => document.querySelectorAll(sel).length, selector),
      focus: () => page.focus(selector),
    };
  }

  async focus(selector) {
    await this.waitForSelector(selector, { state: 'attached' });
    await this.evaluate((sel) => document.querySelector(sel).focus(), selector);
  }

  // As Playwright clicks: once the element is shown and enabled, into view, with the
  // mouse at its centre.
  async click(selector, { button = 'left', clickCount = 1, timeout = 30000 } = {}) {
    await this.waitForFunction((sel) => {
      const e = document.querySelector(sel);
      if (!e || e.disabled || getComputedStyle(e).visibility === 'hidden') return false;
      const b = e.getBoundingClientRect();
      return b.width > 0 && b.height > 0;
    }, selector, { timeout });
    const at = await this.evaluate((sel) => {
      const e = document.querySelector(sel);
      e.scrollIntoView({ block: 'center', inline: 'center' });
      const b = e.getBoundingClientRect();
      return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
    }, selector);
    await this.mouse.click(at.x, at.y, { button, clickCount });
  }
  async dblclick(selector, options = {}) { await this.click(selector, { ...options, clickCount: 2 }); }

  // Files as paths or as { name, mimeType, buffer }: the latter written to disk first
  // under their own names, since both protocols hand the page files by path.
  async setInputFiles(selector, files) {
    const list = Array.isArray(files) ? files : [files];
    const paths = list.map((f) => {
      if (typeof f === 'string') return f;
      const folder = mkdtempSync(join(this.uploads, 'f-'));
      const path = join(folder, basename(f.name));
      writeFileSync(path, f.buffer);
      return path;
    });
    await this.waitForSelector(selector, { state: 'attached' });
    await this.setFiles(selector, paths);
  }

  async close() {
    clearInterval(this.timer);
    this.timer = null;
    for (const dir of [this.uploads, this.kept]) if (existsSync(dir)) rmSync(dir, { recursive: true, force: true });
  }
}
