// Debian's chromium, driven by playwright-core: the Page API the cases are written in.
import { chromium } from 'playwright-core';
import { findProgram } from './programs.mjs';

export async function launch() {
  return chromium.launch({
    executablePath: process.env.KESTREL_CHROMIUM || findProgram(['chromium', 'chromium-browser', 'google-chrome'], 'chromium'),
    headless: true,
    // Chromium's own calls home would only be refused here, and are no part of the page.
    args: ['--disable-background-networking', '--disable-component-update', '--disable-sync',
           '--no-first-run', '--disable-quic', '--disable-gpu'],
  });
}
