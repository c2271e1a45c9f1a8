// Runs the browser cases once in each engine (npm test), one engine after another,
// and ends with a line per engine: its version, how its run went and how long it
// took. KESTREL_ENGINES=firefox,webkit runs only those.
import { spawn } from 'node:child_process';
import { ENGINES } from './browser.mjs';

const chosen = (process.env.KESTREL_ENGINES || ENGINES.join(',')).split(',').map((e) => e.trim()).filter(Boolean);
for (const engine of chosen) {
  if (!ENGINES.includes(engine)) {
    console.error(`KESTREL_ENGINES: ${engine} is not one of ${ENGINES.join(', ')}`);
    process.exit(2);
  }
}

// The cases run as a plain node script (node:test runs them at its end), so that
// the reporter is node's own choice for the terminal and the case file can hand
// back the engine's version over the IPC channel.
function runIn(engine) {
  return new Promise((ok) => {
    const started = Date.now();
    let version = '';
    const child = spawn(process.execPath, ['page.test.mjs'], {
      cwd: import.meta.dirname ?? new URL('.', import.meta.url).pathname,
      env: { ...process.env, KESTREL_ENGINE: engine },
      stdio: ['ignore', 'inherit', 'inherit', 'ipc'],
    });
    child.on('message', (m) => { version = m.engine ?? version; });
    child.on('exit', (code, signal) => ok({ engine, version, code: code ?? signal, seconds: (Date.now() - started) / 1000 }));
  });
}

const results = [];
for (const engine of chosen) {
  console.log(`\n== the browser cases in ${engine} ==`);
  results.push(await runIn(engine));
}
console.log('');
for (const r of results) {
  console.log(`${r.engine.padEnd(9)} ${r.code === 0 ? 'passed' : `FAILED (${r.code})`}  ${r.seconds.toFixed(1)} s  ${r.version || 'version not reported'}`);
}
process.exit(results.every((r) => r.code === 0) ? 0 : 1);
