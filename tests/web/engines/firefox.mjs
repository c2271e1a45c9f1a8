// Debian's firefox-esr, driven over WebDriver BiDi by puppeteer-core (Debian has no
// geckodriver, and Firefox speaks BiDi itself). Each context is a BiDi user context
// with a download folder of its own.
import { execFileSync } from 'node:child_process';
import { rmSync } from 'node:fs';
import puppeteer from 'puppeteer-core';
import { EmulatedPage, scratchDir } from './common.mjs';
import { findProgram } from './programs.mjs';

const VIEWPORT = { width: 1280, height: 720 }; // Playwright's own default

// Data and blob URLs never leave the page; Playwright does not report them either.
const local = (url) => /^(data|blob):/.test(url);
// Firefox asks for a tab icon by itself, and reports the page's refusal (its
// Content-Security-Policy) as a script error: the browser's request, not the page's.
const ownIcon = (e) => /^Content-Security-Policy:.*\/favicon\.ico\b/.test(e.message);

class FirefoxPage extends EmulatedPage {
  constructor(context, page, downloads) {
    super({ wholePixels: false }, context);
    this.page = page;
    this.downloads = downloads;
    page.on('pageerror', (e) => { if (!ownIcon(e)) this.emit('pageerror', e); });
    page.on('console', (m) => this.emit('console', { type: () => m.type(), text: () => m.text() }));
    page.on('request', (r) => { if (!local(r.url())) this.emit('request', { url: () => r.url(), method: () => r.method() }); });
    // Playwright dismisses a dialog no case listens for; so does this page.
    page.on('dialog', (d) => (this.hasListeners('dialog') ? this.emit('dialog', d) : d.dismiss()));
  }

  async run(expression) { return this.page.evaluate(expression); }
  async runScript(source) { return this.page.evaluate(source); }

  // The W3C actions themselves, through the page's BiDi browsing context: the same
  // actions the WebKit driver sends, so that both engines see one input model.
  async performActions(actions) { await this.page.mainFrame().browsingContext.performActions(actions); }

  async setFiles(selector, paths) { await (await this.page.$(selector)).uploadFile(...paths); }

  async goto(url, { waitUntil = 'load' } = {}) {
    await this.page.goto(url, { waitUntil: waitUntil === 'domcontentloaded' ? 'domcontentloaded' : 'load' });
  }
  async reload() { await this.page.reload(); }
  url() { return this.page.url(); }
  async title() { return this.page.title(); }
  // The device pixel ratio stays what the context set.
  async setViewportSize({ width, height }) {
    await this.page.setViewport({ width, height, deviceScaleFactor: this.owner.options.deviceScaleFactor ?? 1 });
  }
  viewportSize() {
    const { width, height } = this.page.viewport();
    return { width, height };
  }
  async addInitScript(fn, arg) { await this.page.evaluateOnNewDocument(fn, arg); }
  async bringToFront() { await this.page.bringToFront(); }
  async screenshot(options) { return this.page.screenshot(options); }

  // A page of browser.newPage() takes its context with it.
  async close() {
    await this.closeOnly();
    if (this.ownsContext) await this.owner.close();
  }
  async closeOnly() {
    await this.page.close().catch(() => {});
    await super.close();
  }
}

// Options a context can take here; the rest (touch, colour schemes, forced
// colours) only Chromium emulates, and the cases that need them skip elsewhere.
const CONTEXT_OPTIONS = new Set(['viewport', 'deviceScaleFactor', 'acceptDownloads']);

class FirefoxContext {
  constructor(browser, options) {
    for (const key of Object.keys(options)) {
      if (!CONTEXT_OPTIONS.has(key)) throw new Error(`the Firefox driver cannot emulate ${key}`);
    }
    this.browser = browser;
    this.options = options;
    this.downloads = scratchDir('firefox-downloads');
    this.pagesOpen = [];
  }
  async open() {
    this.context = await this.browser.firefox.createBrowserContext({
      downloadBehavior: { policy: 'allow', downloadPath: this.downloads },
    });
    return this;
  }
  async newPage() {
    const page = new FirefoxPage(this, await this.context.newPage(), this.downloads);
    await page.setViewportSize(this.options.viewport ?? VIEWPORT);
    this.pagesOpen.push(page);
    return page;
  }
  pages() { return [...this.pagesOpen]; }
  async close() {
    for (const page of this.pagesOpen) await page.closeOnly();
    await this.context.close().catch(() => {});
    rmSync(this.downloads, { recursive: true, force: true });
  }
}

class FirefoxBrowser {
  constructor(firefox, binary) { this.firefox = firefox; this.binary = binary; }
  async newContext(options = {}) { return new FirefoxContext(this, options).open(); }
  // A page in a context of its own, which goes with it.
  async newPage(options = {}) {
    const context = await this.newContext(options);
    const page = await context.newPage();
    page.ownsContext = true;
    return page;
  }
  // "Mozilla Firefox 153.9.0esr": the binary's own words, with the ESR mark BiDi leaves out.
  version() {
    try {
      return execFileSync(this.binary, ['--version'], { encoding: 'utf8' }).trim().replace(/^Mozilla /, '');
    } catch {
      return 'Firefox (version unknown)';
    }
  }
  async close() { await this.firefox.close(); }
}

export async function launch() {
  const binary = process.env.KESTREL_FIREFOX || findProgram(['firefox-esr', 'firefox'], 'firefox-esr');
  const firefox = await puppeteer.launch({
    browser: 'firefox',
    executablePath: binary,
    headless: true,
    defaultViewport: VIEWPORT,
    // Firefox's own calls home would only be refused here, and are no part of the page.
    extraPrefsFirefox: {
      'app.update.enabled': false,
      'browser.safebrowsing.malware.enabled': false,
      'browser.safebrowsing.phishing.enabled': false,
      'datareporting.policy.dataSubmissionEnabled': false,
      'network.captive-portal-service.enabled': false,
      'network.connectivity-service.enabled': false,
      'browser.download.always_ask_before_handling_new_types': false,
    },
  });
  return new FirefoxBrowser(firefox, binary);
}
