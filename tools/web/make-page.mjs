// Puts the web page together as one file: web/kestrel.html with the page's script,
// the program's script (its WebAssembly inside), the screen font, the demo pilot
// file, KESTREL's licence and the font's written into it. Nothing is left to load
// later.
//   node make-page.mjs --source DIR --program kestrel.js --font FONT.pcf.gz --version V --out kestrel.html
// It also writes the page's size into README.md's line between its page-size marks,
// and beside the page as kestrel.html.size.
import { readFileSync, writeFileSync } from 'node:fs';
import { gzipSync } from 'node:zlib';
import { join } from 'node:path';
import { screenFont } from './pcf-font.mjs';

function options(argv) {
  const out = {};
  for (let i = 0; i < argv.length; i += 2) {
    if (!argv[i].startsWith('--') || argv[i + 1] === undefined) throw new Error(`bad argument ${argv[i]}`);
    out[argv[i].slice(2)] = argv[i + 1];
  }
  for (const need of ['source', 'program', 'font', 'version', 'out']) {
    if (!out[need]) throw new Error(`--${need} is missing`);
  }
  return out;
}

// Text placed inside a <script> element must not close it.
function scriptText(text) {
  return text.replace(/<\/(script)/gi, '<\\/$1').replace(/<!--/g, '<\\!--');
}

// The page's script goes in without the lines that are only a comment: they are
// for the source's reader, and a sixth of what the script weighs gzipped.
function withoutLineComments(text) {
  return text.split('\n').filter((line) => !/^\s*\/\//.test(line)).join('\n');
}

const o = options(process.argv.slice(2));
const template = readFileSync(join(o.source, 'web/kestrel.html'), 'utf8');
const parts = {
  VERSION: o.version,
  LICENSE: readFileSync(join(o.source, 'LICENSE'), 'utf8').replace(/--/g, '- -'),
  'FONT-LICENCE': readFileSync(join(o.source, 'web/FONT-LICENCE.txt'), 'utf8').replace(/--/g, '- -'),
  'PAGE-DATA': scriptText(
    `const KESTREL_FONT = '${Buffer.from(screenFont(readFileSync(o.font))).toString('base64')}';\n` +
      `const KESTREL_DEMO = '${readFileSync(join(o.source, 'examples/DEMO.NAM')).toString('base64')}';\n`),
  'PAGE-SCRIPT': scriptText(withoutLineComments(readFileSync(join(o.source, 'web/kestrel-page.js'), 'utf8'))),
  PROGRAM: scriptText(readFileSync(o.program, 'utf8')),
};
let page = template;
for (const [name, text] of Object.entries(parts)) {
  const mark = `@${name}@`;
  if (!page.includes(mark)) throw new Error(`web/kestrel.html has no ${mark}`);
  page = page.split(mark).join(text);
}
writeFileSync(o.out, page);

// The README's figures come from here, not from a hand: the line between the marks
// is rewritten when the page's size changed.
const bytes = Buffer.byteLength(page);
const gzipped = gzipSync(page, { level: 9 }).length;
const thousands = (n) => String(n).replace(/\B(?=(\d{3})+(?!\d))/g, ',');
const figures = `${thousands(bytes)} bytes, ${thousands(gzipped)} gzipped`;
const readmePath = join(o.source, 'README.md');
const readme = readFileSync(readmePath, 'utf8');
const sized = readme.replace(/(<!-- page size -->)[^<]*(<!-- \/page size -->)/, `$1${figures}$2`);
if (sized !== readme) writeFileSync(readmePath, sized);
writeFileSync(`${o.out}.size`, `${figures}\n`);
