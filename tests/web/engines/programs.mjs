// Finding the browsers Debian installs: on PATH, or at the paths Debian gives them.
import { accessSync, constants } from 'node:fs';
import { delimiter, join } from 'node:path';

function runnable(path) {
  try {
    accessSync(path, constants.X_OK);
    return true;
  } catch {
    return false;
  }
}

// The first of names on PATH, or the first of the paths given; the error names the
// package that brings it.
export function findProgram(names, debianPackage, paths = []) {
  for (const dir of (process.env.PATH || '').split(delimiter)) {
    for (const name of names) if (runnable(join(dir, name))) return join(dir, name);
  }
  for (const path of paths) if (runnable(path)) return path;
  throw new Error(`no ${names[0]} found (Debian's ${debianPackage}; tools/install-deps.sh web installs it)`);
}
