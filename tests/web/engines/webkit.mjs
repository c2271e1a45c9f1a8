// Debian's WebKitGTK: its MiniBrowser driven by WebKitWebDriver, over plain WebDriver
// HTTP calls from node's own fetch, in an X server of the test's own (Xvfb). Each
// context is a driver and a browser of its own, with a home folder of its own: its
// storage and its downloads go with it.
import { spawn } from 'node:child_process';
import { mkdirSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { EmulatedPage, scratchDir } from './common.mjs';
import { findProgram } from './programs.mjs';

const VIEWPORT = { width: 1280, height: 720 }; // Playwright's own default
const SCREEN = '1920x1200x24';
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf'; // WebDriver's key for an element reference

const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));
const local = (url) => /^(data|blob):/.test(url);

function miniBrowser() {
  if (process.env.KESTREL_MINIBROWSER) return process.env.KESTREL_MINIBROWSER;
  const paths = [];
  for (const lib of ['/usr/lib', '/usr/lib64', '/usr/libexec']) {
    let dirs = [];
    try { dirs = readdirSync(lib); } catch { continue; }
    for (const d of dirs.filter((d) => d.endsWith('-linux-gnu'))) {
      paths.push(join(lib, d, 'webkit2gtk-4.1/MiniBrowser'), join(lib, d, 'webkit2gtk-4.0/MiniBrowser'));
    }
    paths.push(join(lib, 'webkit2gtk-4.1/MiniBrowser'), join(lib, 'webkit2gtk-4.0/MiniBrowser'));
  }
  return findProgram([], 'libwebkit2gtk-4.1-0', paths);
}

// Everything this process starts goes when it does, however it ends.
const children = new Set();
function start(program, args, options) {
  const child = spawn(program, args, { stdio: ['ignore', 'ignore', 'pipe'], ...options });
  children.add(child);
  child.on('exit', () => children.delete(child));
  let errors = '';
  child.stderr?.on('data', (d) => { errors = (errors + d).slice(-4000); });
  child.errors = () => errors;
  return child;
}
const stopAll = () => { for (const child of children) child.kill('SIGKILL'); };
process.on('exit', stopAll);
for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => { stopAll(); process.exit(1); });

let display = null;
async function xDisplay() {
  if (display) return display;
  const xvfb = start('Xvfb', ['-displayfd', '3', '-screen', '0', SCREEN, '-nolisten', 'tcp'],
                     { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  display = await new Promise((ok, fail) => {
    xvfb.on('error', (e) => fail(new Error(`Xvfb: ${e.message} (Debian's xvfb; tools/install-deps.sh web installs it)`)));
    xvfb.on('exit', (code) => fail(new Error(`Xvfb ended (${code}): ${xvfb.errors()}`)));
    xvfb.stdio[3].once('data', (d) => ok(`:${String(d).trim()}`));
  });
  return display;
}

async function freePort() {
  const server = createServer();
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  const { port } = server.address();
  await new Promise((ok) => server.close(ok));
  return port;
}

class WebDriverError extends Error {
  constructor(method, path, value) {
    super(`${method} ${path}: ${value?.error}: ${value?.message}`);
    this.code = value?.error;
  }
}

// One WebKitWebDriver, its MiniBrowser and their home folder.
class Session {
  async open() {
    this.home = scratchDir('webkit-home');
    this.downloads = join(this.home, 'Downloads');
    mkdirSync(this.downloads);
    mkdirSync(join(this.home, '.config'));
    writeFileSync(join(this.home, '.config/user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
    const env = {
      ...process.env, DISPLAY: await xDisplay(), HOME: this.home,
      XDG_CONFIG_HOME: join(this.home, '.config'), XDG_DATA_HOME: join(this.home, '.local/share'),
      XDG_CACHE_HOME: join(this.home, '.cache'), XDG_RUNTIME_DIR: this.home,
      // Nothing left to write into the home folder once it is gone: no shader cache,
      // settings in memory rather than in dconf.
      MESA_SHADER_CACHE_DISABLE: 'true', GSETTINGS_BACKEND: 'memory',
    };
    // A session that does not come within a minute is tried once more with a
    // driver of its own: on a busy machine one has been seen never to answer.
    for (let attempt = 1; ; attempt++) {
      try {
        await this.startDriver(env);
        break;
      } catch (e) {
        await this.stopDriver();
        if (attempt === 2) throw e;
        console.error(`WebKitWebDriver: ${e.message}; trying once more (${this.driver.errors().trim().slice(-300)})`);
      }
    }
    await this.command('POST', '/timeouts', { script: 600000, pageLoad: 60000 });
    return this;
  }

  async startDriver(env) {
    const port = await freePort();
    this.driver = start(process.env.KESTREL_WEBKITWEBDRIVER || findProgram(['WebKitWebDriver'], 'webkit2gtk-driver'),
                        [`--port=${port}`], { env });
    this.base = `http://127.0.0.1:${port}`;
    // Ready once this driver (not whatever else took the port) says so.
    for (let i = 0; ; i++) {
      try {
        if (this.driver.exitCode === null && (await this.call('GET', '/status', undefined, 1000)).ready) break;
      } catch { /* not listening yet */ }
      if (i > 500 || this.driver.exitCode !== null) throw new Error(`WebKitWebDriver did not start: ${this.driver.errors()}`);
      await sleep(10);
    }
    const created = await this.call('POST', '/session', { capabilities: { alwaysMatch: {
      'webkitgtk:browserOptions': { binary: miniBrowser(), args: ['--automation'] },
      // Dialogs stay open until a case (or the page, for it) answers them.
      unhandledPromptBehavior: 'ignore',
    } } }, 60000);
    this.id = created.sessionId;
    this.capabilities = created.capabilities;
  }

  async stopDriver() {
    // The driver closes its browser with the session; gone once the driver is.
    if (this.driver && this.driver.exitCode === null) {
      const gone = new Promise((ok) => this.driver.once('exit', ok));
      this.driver.kill('SIGTERM');
      const late = setTimeout(() => this.driver.kill('SIGKILL'), 2000);
      await gone;
      clearTimeout(late);
    }
  }

  async call(method, path, body, timeout = 0) {
    const response = await fetch(this.base + path, {
      method, headers: { 'Content-Type': 'application/json; charset=utf-8' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: timeout ? AbortSignal.timeout(timeout) : undefined,
    });
    const { value } = await response.json();
    if (!response.ok) throw new WebDriverError(method, path, value);
    return value;
  }

  command(method, path, body) { return this.call(method, `/session/${this.id}${path}`, body); }

  async close() {
    if (this.id) await this.call('DELETE', `/session/${this.id}`, undefined, 10000).catch(() => {});
    await this.stopDriver();
    // The browser's own processes may still be writing their caches there.
    try {
      rmSync(this.home, { recursive: true, force: true, maxRetries: 10, retryDelay: 50 });
    } catch { /* a folder left in the temporary directory */ }
  }
}

// Installed by the first script after each load, kept in the page: its errors and
// the resources it fetched, reported back with every script's result.
const WATCH = `(() => {
  if (window.__kestrelWatch) return window.__kestrelWatch;
  const watch = window.__kestrelWatch = { errors: [], results: {}, seen: performance.getEntriesByType('resource').length };
  addEventListener('error', (e) => watch.errors.push(e.message));
  addEventListener('unhandledrejection', (e) => watch.errors.push(String(e.reason && e.reason.message || e.reason)));
  return watch;
})()`;

// What MiniBrowser's window has beside the page, learnt from the first window sized.
const toolbar = { width: 0, height: 0 };

class WebKitPage extends EmulatedPage {
  constructor(context, session) {
    super({ wholePixels: true }, context);
    this.session = session;
    this.downloads = session.downloads;
    this.scripts = 0;
  }

  // A dialog stops every command until it is answered: a case that listens answers
  // it, otherwise it is dismissed, as Playwright does; then the command runs again.
  async command(method, path, body) {
    for (;;) {
      try {
        return await this.session.command(method, path, body);
      } catch (e) {
        if (e.code !== 'unexpected alert open') throw e;
        await this.answerDialog();
      }
    }
  }

  async answerDialog() {
    const message = await this.session.command('GET', '/alert/text').catch(() => '');
    let answered;
    const done = new Promise((ok) => { answered = ok; });
    const dialog = {
      type: () => 'dialog', // WebDriver does not tell alert, confirm and prompt apart
      message: () => message ?? '',
      defaultValue: () => '',
      accept: async (text) => {
        if (text !== undefined) await this.session.command('POST', '/alert/text', { text });
        await this.session.command('POST', '/alert/accept', {}).catch(() => {});
        answered();
      },
      dismiss: async () => { await this.session.command('POST', '/alert/dismiss', {}).catch(() => {}); answered(); },
    };
    if (this.hasListeners('dialog')) this.emit('dialog', dialog);
    else await dialog.dismiss();
    await done;
  }

  // The result is also kept in the page under the script's number: a dialog the
  // script opens ends the WebDriver call at once (with null), and the result is
  // fetched once the dialog is answered.
  async run(expression) {
    const id = ++this.scripts;
    const script = `const done = arguments[arguments.length - 1];
      const report = (r) => {
        const watch = ${WATCH};
        const all = performance.getEntriesByType('resource');
        r.errors = watch.errors.splice(0);
        r.fetched = all.slice(watch.seen).map((e) => e.name);
        watch.seen = all.length;
        for (const old of Object.keys(watch.results)) if (old < ${id - 100}) delete watch.results[old];
        watch.results[${id}] = r;
        done(r);
      };
      Promise.resolve().then(() => (${expression}))
        .then((value) => report(value === undefined ? { undefined: true } : { value }),
              (e) => report({ error: String(e && e.message || e) }));`;
    let result = await this.command('POST', '/execute/async', { script, args: [] });
    while (result === null) {
      await this.answerDialog();
      result = await this.command('POST', '/execute/async', {
        script: `const done = arguments[0], watch = ${WATCH};
          const wait = () => (watch.results[${id}] ? done(watch.results[${id}]) : setTimeout(wait, 4));
          wait();`, args: [] });
    }
    for (const message of result.errors) this.emit('pageerror', new Error(message));
    for (const url of result.fetched) if (!local(url)) this.emit('request', { url: () => url, method: () => 'GET' });
    if (result.error !== undefined) throw new Error(result.error);
    return result.undefined ? undefined : result.value;
  }

  // WebDriver runs it as a function's body; what its last statement gives is lost.
  async runScript(source) {
    await this.command('POST', '/execute/sync', { script: source, args: [] });
  }

  async performActions(actions) {
    try {
      await this.command('POST', '/actions', { actions });
    } catch (e) {
      // WebKitWebDriver has been seen to answer "unknown error" once in a long run,
      // and to do the actions when asked again.
      if (e.code !== 'unknown error') throw e;
      await sleep(50);
      await this.command('POST', '/actions', { actions });
    }
  }

  async setFiles(selector, paths) {
    const found = await this.command('POST', '/element', { using: 'css selector', value: selector });
    await this.command('POST', `/element/${found[ELEMENT]}/value`, { text: paths.join('\n') });
  }

  async goto(url) {
    await this.command('POST', '/url', { url });
    await this.run('true'); // the watch in place at once
  }
  async reload() {
    await this.command('POST', '/refresh', {});
    await this.run('true');
  }
  async url() { return this.command('GET', '/url'); }
  async title() { return this.command('GET', '/title'); }
  async bringToFront() {}
  async screenshot({ path } = {}) {
    const png = Buffer.from(await this.command('GET', '/screenshot'), 'base64');
    if (path) writeFileSync(path, png);
    return png;
  }

  // The window made as large as it must be for the page to get this viewport:
  // MiniBrowser's toolbar takes some of its height, and sets its least width.
  async setViewportSize({ width, height }) {
    let rect = { width: width + toolbar.width, height: height + toolbar.height };
    let inner;
    for (let i = 0; i < 4; i++) {
      const got = await this.command('POST', '/window/rect', rect);
      // The page learns its new size a little later, on a busy machine some frames later.
      await this.waitForFunction(([w, h]) => outerWidth === w && outerHeight === h, [got.width, got.height],
                                 { timeout: 5000 }).catch(() => {});
      inner = await this.run(`new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(
        () => ok({ width: innerWidth, height: innerHeight }))))`);
      if (inner.width === width && inner.height === height) {
        this.viewport = { width, height };
        Object.assign(toolbar, { width: rect.width - width, height: rect.height - height });
        return;
      }
      rect = { width: rect.width + width - inner.width, height: rect.height + height - inner.height };
    }
    throw new Error(`the WebKit driver cannot give the page ${width} x ${height}: MiniBrowser's window gives ${inner.width} x ${inner.height}`);
  }
  viewportSize() { return this.viewport; }

  async addInitScript() {
    throw new Error('WebDriver has no script run before the page\'s own: serve the page with it instead');
  }

  async close() {
    await super.close();
    await this.owner.close();
  }
}

// Options a context can take here; the rest (touch, other device pixel ratios,
// colour schemes) only Chromium emulates, and the cases that need them skip elsewhere.
const CONTEXT_OPTIONS = new Set(['viewport', 'acceptDownloads']);

class WebKitContext {
  constructor(options) {
    for (const [key, value] of Object.entries(options)) {
      if (!CONTEXT_OPTIONS.has(key) && !(key === 'deviceScaleFactor' && value === 1)) {
        throw new Error(`the WebKit driver cannot emulate ${key}`);
      }
    }
    this.options = options;
    this.pagesOpen = [];
  }
  // One page a context: a WebDriver session is one browser window.
  async newPage() {
    if (this.pagesOpen.length) throw new Error('the WebKit driver has one page a context');
    this.session = await new Session().open();
    const page = new WebKitPage(this, this.session);
    await page.setViewportSize(this.options.viewport ?? VIEWPORT);
    this.pagesOpen.push(page);
    return page;
  }
  pages() { return [...this.pagesOpen]; }
  async close() {
    if (this.closed) return;
    this.closed = true;
    for (const page of this.pagesOpen) await EmulatedPage.prototype.close.call(page);
    await this.session?.close();
  }
}

class WebKitBrowser {
  constructor(version) { this.engineVersion = version; }
  async newContext(options = {}) { return new WebKitContext(options); }
  async newPage(options = {}) { return (await this.newContext(options)).newPage(); }
  version() { return this.engineVersion; }
  async close() { stopAll(); display = null; }
}

export async function launch() {
  // One session to learn the engine's version, before any case runs.
  const probe = await new Session().open();
  const version = `WebKitGTK ${probe.capabilities.browserVersion} (${probe.capabilities.browserName})`;
  await probe.close();
  return new WebKitBrowser(version);
}
