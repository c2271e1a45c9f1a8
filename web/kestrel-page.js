// The page around the program: it asks for the pilot file, runs the program as
// `kestrel NAME` would, draws its screen, hands it keys and pointer, reads and
// writes the file for it, and shows how the run ended. The program's side is
// src/consoles/web_console_web.cpp and src/pilotfile/pilot_os_web.cpp; they call
// only Module.page below.
'use strict';

(() => {
  const COLS = 80, ROWS = 25, CELL_W = 8, CELL_H = 16;
  const WIDTH = COLS * CELL_W, HEIGHT = ROWS * CELL_H;
  // The program hands the page, as the screen opens, the VGA colours by attribute
  // number and the numbers of the modifier bits and event kinds (openScreen).
  let vga = [];
  let n = {};

  const $ = (id) => document.getElementById(id);
  const fromBase64 = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
  const font = fromBase64(KESTREL_FONT);

  // ---- the screen ----

  const canvas = $('canvas');
  // The page only puts pixels on it: a canvas kept in memory, not on the GPU, where
  // WebKitGTK took some 80 ms over the first rows and most of every update's time.
  const context = canvas.getContext('2d', { alpha: false, willReadFrequently: true });
  const image = context.createImageData(WIDTH, HEIGHT);
  const pixels = new Uint32Array(image.data.buffer);
  const littleEndian = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;
  let palette = [];
  const toPixel = (rgb) => {
    const [r, g, b] = [rgb >> 16 & 0xff, rgb >> 8 & 0xff, rgb & 0xff];
    return littleEndian ? (0xff000000 | (b << 16) | (g << 8) | r) >>> 0 : ((r << 24) | (g << 16) | (b << 8) | 0xff) >>> 0;
  };
  const screen = $('screen');
  const rows = [];
  for (let r = 0; r < ROWS; r++) {
    const row = document.createElement('div');
    row.textContent = ' '.repeat(COLS);
    screen.appendChild(row);
    rows.push(row);
  }

  const attrs = new Uint8Array(ROWS * COLS);
  // What each cell of the canvas shows (its character and attribute, -1 for not yet
  // drawn): a row redraws only the cells that changed, as a bar move changes a few.
  const drawn = new Int32Array(ROWS * COLS).fill(-1);

  function drawRow(r, cells) {
    let first = COLS, last = -1;
    for (let c = 0; c < COLS; c++) {
      const ch = cells[2 * c], attr = cells[2 * c + 1];
      const cellAt = r * COLS + c, both = (ch << 8) | attr;
      if (drawn[cellAt] === both) continue;
      drawn[cellAt] = both;
      attrs[cellAt] = attr;
      if (first === COLS) first = c;
      last = c;
      const fg = palette[attr & 0x0f], bg = palette[(attr >> 4) & 0x07];
      let at = r * CELL_H * WIDTH + c * CELL_W;
      for (let y = 0; y < CELL_H; y++, at += WIDTH) {
        const bits = font[ch * CELL_H + y];
        for (let x = 0; x < CELL_W; x++) pixels[at + x] = bits & (0x80 >> x) ? fg : bg;
      }
    }
    if (last >= 0) context.putImageData(image, 0, 0, first * CELL_W, r * CELL_H, (last - first + 1) * CELL_W, CELL_H);
  }

  // The text cursor as the VGA draws it in text mode: lines 13 and 14 of the cell,
  // in its foreground colour, blinking.
  const cursor = $('cursor');
  let cursorAt = null;
  function placeCursor() {
    if (!cursorAt) {
      cursor.hidden = true;
      return;
    }
    const [r, c] = cursorAt;
    const w = canvas.clientWidth / COLS, h = canvas.clientHeight / ROWS;
    Object.assign(cursor.style, {
      left: `${c * w}px`, top: `${r * h + h * 13 / CELL_H}px`, width: `${w}px`, height: `${h * 2 / CELL_H}px`,
      background: vga[attrs[r * COLS + c] & 0x0f],
    });
    cursor.hidden = false;
  }

  // The screen as large as the window lets it be: the largest whole number of device
  // pixels per font pixel that fits, and where less than 2 fits, the largest scale
  // that fits (nearest-neighbour pixels), below 1 on a small window. Where the
  // window is wide, the header and the list of changes stand beside the screen.
  const main = $('main');
  const GAP = 8, SIDE_WIDTH = 18 * 16 + 16, GOOD_BESIDE = 1.5;
  function scaleFor(width, height, dpr) {
    const s = Math.min(width * dpr / WIDTH, height * dpr / HEIGHT);
    return Math.max(s >= 2 ? Math.floor(s) : s, 0.05);
  }
  function fitScreen() {
    const dpr = window.devicePixelRatio || 1;
    const w0 = document.documentElement.clientWidth - GAP, h0 = document.documentElement.clientHeight - GAP;
    const strip = keysOn ? $('keys').offsetHeight + GAP : 0;
    main.classList.remove('beside');
    const stacked = scaleFor(w0, h0 - $('top').offsetHeight - GAP - strip, dpr);
    const beside = scaleFor(w0 - SIDE_WIDTH, h0 - strip, dpr);
    const wide = !keysOn && beside >= Math.min(stacked, GOOD_BESIDE);
    main.classList.toggle('beside', wide);
    const scale = wide ? beside : stacked;
    const w = WIDTH * scale / dpr, h = HEIGHT * scale / dpr;
    canvas.style.width = `${w}px`;
    canvas.style.height = `${h}px`;
    // The text layer's rows lie over the canvas's, each as wide as the screen.
    const lineHeight = h / ROWS;
    screen.style.fontSize = `${lineHeight * 0.8}px`;
    screen.style.lineHeight = `${lineHeight}px`;
    const probe = document.createElement('span');
    probe.textContent = 'M'.repeat(COLS);
    rows[0].replaceChildren(probe);
    const textWidth = probe.getBoundingClientRect().width;
    rows[0].textContent = lastText[0];
    lastMarks[0] = '';
    // Each row as tall as a row of cells: WebKit rounds a line box to whole pixels,
    // and the rows would drift off the cells at a scale that is not whole.
    for (const row of rows) {
      row.style.transform = textWidth > 0 ? `scaleX(${w / textWidth})` : '';
      row.style.height = `${lineHeight}px`;
    }
    placeCursor();
  }
  // Browser zoom changes the device pixel ratio; so does a move to another screen.
  function followPixelRatio() {
    matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`).addEventListener('change', () => {
      if (!$('display').hidden) fitScreen();
      followPixelRatio();
    }, { once: true });
  }
  followPixelRatio();
  const lastText = rows.map((row) => row.textContent);
  const lastMarks = rows.map(() => '');

  // A menu's highlight bar is its line in the reversed colours of the window around
  // it: the text layer marks such a run, so that a screen reader can tell which
  // line is chosen.
  const reversed = (a) => ((a >> 4) & 7) | (a & 0x88) | ((a << 4) & 0x70);
  // The attribute the text layer reads at column c: beneath the pointer, the cell's own.
  const attrAt = (cells, c, pointerCol, beneathAttr) => (c === pointerCol ? beneathAttr : cells[2 * c + 1]);
  function highlights(cells, pointerCol, beneathAttr) {
    const found = [];
    for (let c = 1; c < COLS - 1;) {
      const attr = attrAt(cells, c, pointerCol, beneathAttr), before = attrAt(cells, c - 1, pointerCol, beneathAttr);
      let end = c;
      while (end < COLS - 1 && attrAt(cells, end, pointerCol, beneathAttr) === attr) end++;
      if (end - c >= 2 && attr !== before && attr === reversed(before) &&
          attrAt(cells, end, pointerCol, beneathAttr) === before) {
        found.push(c, end);
      }
      c = end;
    }
    return found;
  }

  // Each row's marks, made once and written again as the bar comes back.
  const markPool = rows.map(() => []);
  function writeRow(r, text, cells, pointerCol, beneathAttr) {
    const marks = highlights(cells, pointerCol, beneathAttr);
    const key = marks.length ? marks.join(';') : '';
    if (text === lastText[r] && key === lastMarks[r]) return;
    lastText[r] = text;
    lastMarks[r] = key;
    if (marks.length === 0) {
      rows[r].textContent = text;
      return;
    }
    // A column a UTF-16 unit, as code page 437 gives; otherwise a column a code point.
    const chars = text.length === COLS ? text : [...text];
    const cut = (from, to) => (typeof chars === 'string' ? chars.slice(from, to) : chars.slice(from, to).join(''));
    const parts = [];
    let at = 0;
    for (let i = 0; i < marks.length; i += 2) {
      const from = marks[i], to = marks[i + 1];
      parts.push(cut(at, from));
      const pool = markPool[r];
      if (pool.length <= i / 2) pool.push(document.createElement('mark'));
      const mark = pool[i / 2];
      mark.textContent = cut(from, to);
      parts.push(mark);
      at = to;
    }
    parts.push(cut(at, COLS));
    rows[r].replaceChildren(...parts);
  }
  window.addEventListener('resize', () => { if (!$('display').hidden) fitScreen(); });

  // ---- input ----

  let keyIndex = new Map();
  let ctrlLetters = '';
  let mouseOn = false;
  let running = false;
  const queue = [];
  let wake = null;

  function push(event) {
    queue.push(event);
    if (wake) wake();
  }

  // Reload and leaving the page would end the run and lose what was not saved.
  function isReloadKey(e) {
    const key = e.key.toLowerCase();
    const history = ['arrowleft', 'arrowright'].includes(key);
    return key === 'f5' || ((e.ctrlKey || e.metaKey) && key === 'r') || (e.altKey && history) ||
      (e.metaKey && (history || key === '[' || key === ']')); // back and forward in Safari
  }

  function screenSelected() {
    const s = window.getSelection();
    return s && !s.isCollapsed && screen.contains(s.anchorNode);
  }

  function onKeyDown(e) {
    if (!running || e.isComposing) return;
    const altGraph = e.getModifierState && e.getModifierState('AltGraph');
    const mods = (e.shiftKey ? n.shift : 0) | (e.altKey && !altGraph ? n.alt : 0) | (e.ctrlKey && !altGraph ? n.ctrl : 0);
    const named = keyIndex.get(e.key);
    if (named !== undefined) {
      push([n.namedKey, named, mods, 0, 0]);
      e.preventDefault();
      return;
    }
    // The system's and the browser's own shortcuts, but for those the program reads
    // and those that would reload or leave the page.
    const browserShortcut = mods & n.ctrl && !(mods & n.alt) && !ctrlLetters.includes(e.key.toLowerCase());
    if (e.metaKey || browserShortcut) {
      if (isReloadKey(e)) e.preventDefault();
      return;
    }
    let ch = [...e.key].length === 1 ? e.key.codePointAt(0) : 0;
    // With Alt the key counts, not the character it would type (Option on a Mac).
    const code = /^(?:Key([A-Z])|Digit([0-9]))$/.exec(e.code);
    if (mods & n.alt && code) ch = (code[1] || code[2]).toLowerCase().codePointAt(0);
    if (ch === 0) return;
    if (mods & n.ctrl && e.key.toLowerCase() === 'c' && screenSelected()) return; // copy
    push([n.character, ch, mods, 0, 0]);
    e.preventDefault();
  }

  function onKeyUp(e) {
    if (running && (keyIndex.has(e.key) || e.key === ' ')) e.preventDefault();
  }

  let pointerRow = -1, pointerCol = -1;
  function cellOf(e) {
    const box = canvas.getBoundingClientRect();
    const col = Math.floor((e.clientX - box.left) / box.width * COLS);
    const row = Math.floor((e.clientY - box.top) / box.height * ROWS);
    return [Math.min(Math.max(row, 0), ROWS - 1), Math.min(Math.max(col, 0), COLS - 1)];
  }
  function movePointer(e) {
    const [row, col] = cellOf(e);
    if (row === pointerRow && col === pointerCol) return;
    pointerRow = row;
    pointerCol = col;
    push([n.pointerMove, row, col, 0, 0]);
  }
  function onMouse(e) {
    if (!running || !mouseOn) return;
    if (e.type === 'mousedown' && e.shiftKey) return; // Shift and drag selects the screen's text
    if (e.button > 2) return;
    movePointer(e);
    if (e.type === 'mousemove') return;
    e.preventDefault();
    push([e.type === 'mousedown' ? n.buttonPress : n.buttonRelease, e.button, 0, pointerRow, pointerCol]);
  }
  const display = $('display');
  for (const type of ['mousemove', 'mousedown', 'mouseup']) display.addEventListener(type, onMouse);
  display.addEventListener('contextmenu', (e) => { if (running && mouseOn) e.preventDefault(); });
  window.addEventListener('keydown', onKeyDown, true);
  window.addEventListener('keyup', onKeyUp, true);
  window.addEventListener('beforeunload', (e) => {
    if (!running) return;
    e.preventDefault();
    e.returnValue = '';
  });

  // ---- touch: the keys KESTREL reads, as buttons under the screen ----

  const coarse = matchMedia('(pointer: coarse)');
  let keysOn = false;
  const STRIP = [
    ...'1234567890'.split('').map((d) => [d, d]), ['Backspace', '⌫', 'Backspace'], ['Enter', 'Enter'],
    ['Escape', 'Esc'], ['y', 'y'], ['n', 'n'], ['ArrowUp', '↑', 'Up'], ['ArrowDown', '↓', 'Down'],
    ['ArrowLeft', '←', 'Left'], ['ArrowRight', '→', 'Right'],
  ];
  for (const [key, label, name] of STRIP) {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = label;
    b.dataset.key = key;
    if (name) b.setAttribute('aria-label', name);
    // The same key event the keyboard gives, to the same handler.
    b.addEventListener('click', () => onKeyDown(new KeyboardEvent('keydown', { key, cancelable: true })));
    $('keys').appendChild(b);
  }
  function showKeys() {
    keysOn = coarse.matches && !$('display').hidden;
    $('keys').hidden = !keysOn;
  }
  coarse.addEventListener('change', () => {
    if ($('display').hidden) return;
    showKeys();
    fitScreen();
  });

  // ---- what a screen reader hears ----

  // Spoken: the chosen line when it changes, and a prompt's question and what is
  // typed, without the frames. The text layer itself is read on demand only.
  const live = $('live');
  const FRAMES = /[\u2500-\u259f\u263c]+/g;
  const words = (text) => text.replace(FRAMES, ' ').replace(/\s+/g, ' ').trim();
  let lastChosen = '', prompt = null;
  // What one update gives to hear, said at once, so that no part is cut off by the next.
  let heard = [];
  function say(text) {
    if (text) heard.push(text);
  }
  // The text of the window around a cell: out to its frame's lines on each side.
  const FRAME = /[\u2500-\u257f]/;
  function windowText(r, c) {
    const chars = lastText.map((t) => [...t]);
    const frame = (row, col) => FRAME.test(chars[row][col] || '');
    let top = r, bottom = r, left = c, right = c;
    while (top > 0 && !frame(top - 1, c)) top--;
    while (bottom < ROWS - 1 && !frame(bottom + 1, c)) bottom++;
    while (left > 0 && !frame(r, left - 1)) left--;
    while (right < COLS - 1 && !frame(r, right + 1)) right++;
    return chars.slice(top, bottom + 1).map((t) => words(t.slice(left, right + 1).join(''))).filter((t) => t).join(' ');
  }
  function announce() {
    listen();
    if (heard.length) live.textContent = heard.join(' ');
    heard = [];
  }
  function listen() {
    const mark = screen.querySelector('mark');
    const chosen = mark ? words(mark.textContent) : '';
    if (cursorAt) {
      const [r, c] = cursorAt;
      if (!prompt || prompt.row !== r) {
        prompt = { row: r, col: c, answer: '' };
        say(windowText(r, c));
        lastChosen = chosen;
        return;
      }
      const answer = [...lastText[r]].slice(Math.min(prompt.col, c), c).join('').trim();
      if (answer !== prompt.answer) {
        prompt.answer = answer;
        say(answer || 'empty');
      }
      return;
    }
    prompt = null;
    if (chosen !== lastChosen) {
      lastChosen = chosen;
      say(chosen);
    }
  }
  let announcing = false;
  function announceSoon() {
    if (announcing) return;
    announcing = true;
    queueMicrotask(() => {
      announcing = false;
      announce();
    });
  }

  // ---- the changes a save will write ----

  let changesSaid = '';
  function showChanges(text) {
    const lines = text.split('\n').filter((l) => l);
    // Heard as it changes, as it is seen: after an edit, and after a save.
    if (text !== changesSaid) {
      changesSaid = text;
      say(lines.length ? `A save will write: ${lines.join('; ')}.` : 'Nothing left to save.');
      announceSoon();
    }
    $('changes').replaceChildren(...lines.map((l) => {
      const li = document.createElement('li');
      li.textContent = l;
      return li;
    }));
    $('changes').hidden = lines.length === 0;
    $('no-changes').hidden = lines.length > 0;
  }

  // ---- the file ----

  // name, bytes (what the page holds), handle (the file itself, written in place)
  let file = null;
  let runNumber = 0;

  async function writable() {
    if (!file.handle) return false;
    const mode = { mode: 'readwrite' };
    if ((await file.handle.queryPermission(mode)) === 'granted') return true;
    return (await file.handle.requestPermission(mode)) === 'granted';
  }

  function offerDownload() {
    const url = URL.createObjectURL(new Blob([file.bytes], { type: 'application/octet-stream' }));
    const link = document.createElement('a');
    link.href = url;
    link.download = file.name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  function showNote() {
    const note = $('note');
    if (file.handle) {
      note.textContent = `Saving writes straight into your file ${file.name}. This page cannot keep a backup beside it: keep a copy of your own.`;
    } else if (file.demo) {
      note.textContent = `This is the demo file: saving offers it as a download named ${file.name}.`;
    } else {
      note.textContent = `Saving offers the saved file as a download named ${file.name}; your own file stays as it was.`;
    }
    note.hidden = false;
  }

  // A save the browser will not let the page write in place becomes a download.
  function fallBackToDownload() {
    file.handle = null;
    showNote();
  }

  const fileCalls = {
    fileOpen(path) { return file && path === file.name ? 0 : -1; },
    async fileStatus(path) {
      if (!file || (path !== null && path !== file.name)) return null;
      if (file.handle) {
        try { await file.handle.getFile(); } catch { return null; }
      }
      return [1, runNumber];
    },
    async fileRead(size, offset) {
      try {
        if (file.handle) {
          const now = await file.handle.getFile();
          return new Uint8Array(await now.slice(offset, offset + size).arrayBuffer());
        }
        return file.bytes.slice(offset, offset + size);
      } catch {
        return null;
      }
    },
    async fileWrite(data, offset) {
      try {
        if (file.handle && !(await writable())) fallBackToDownload();
        if (file.handle) {
          const out = await file.handle.createWritable({ keepExistingData: true });
          await out.write({ type: 'write', position: offset, data });
          await out.close();
        }
        if (file.bytes.length < offset + data.length) {
          const grown = new Uint8Array(offset + data.length);
          grown.set(file.bytes);
          file.bytes = grown;
        }
        file.bytes.set(data, offset);
        return data.length;
      } catch {
        return -1;
      }
    },
    async fileSync() {
      if (!file.handle) offerDownload();
      return 0;
    },
    fileClose() { return 0; },
  };

  // ---- the program's console ----

  let output = '';
  let audio = null;

  const page = {
    ...fileCalls,
    openScreen(names, letters, numbers, colours) {
      keyIndex = new Map(names.split('\n').filter((k) => k).map((k, i) => [k, i]));
      ctrlLetters = letters;
      n = Object.fromEntries(numbers.split('\n').filter((l) => l).map((l) => l.split(' ')).map(([k, v]) => [k, Number(v)]));
      vga = colours.map((rgb) => `#${rgb.toString(16).padStart(6, '0')}`);
      palette = colours.map(toPixel);
      drawn.fill(-1);
      display.hidden = false;
      $('side').hidden = false;
      showKeys();
      fitScreen();
    },
    closeScreen() {
      mouseOn = false;
      cursorAt = null;
      placeCursor();
    },
    enableMouse() { mouseOn = true; },
    // text: null where the row's text is as it was.
    showRow(r, text, cells, pointerCol, beneathAttr) {
      if (text === null) text = lastText[r];
      drawRow(r, cells);
      if (cursorAt && cursorAt[0] === r) placeCursor(); // its colour is the cell's
      writeRow(r, text, cells, pointerCol, beneathAttr);
      announceSoon();
    },
    showCursor(r, c, visible) {
      cursorAt = visible && r >= 0 && r < ROWS && c >= 0 && c < COLS ? [r, c] : null;
      placeCursor();
      announceSoon();
    },
    // The program put its pointer elsewhere: the next move goes to it, whatever cell.
    forgetPointer() { pointerRow = pointerCol = -1; },
    showChanges,
    beep() {
      try {
        audio = audio || new AudioContext();
        const tone = audio.createOscillator();
        tone.frequency.value = 800;
        tone.connect(audio.destination);
        tone.start();
        tone.stop(audio.currentTime + 0.1);
      } catch { /* no sound here */ }
    },
    takeEvent() { return queue.shift(); },
    wait(ms) {
      if (queue.length) return Promise.resolve();
      return new Promise((resolve) => {
        const timer = ms >= 0 ? setTimeout(done, ms) : 0;
        function done() {
          clearTimeout(timer);
          wake = null;
          resolve();
        }
        wake = done;
      });
    },
    programEnded(status) {
      running = false;
      mouseOn = false;
      queue.length = 0;
      display.hidden = true;
      $('side').hidden = true;
      $('keys').hidden = true;
      keysOn = false;
      main.classList.remove('beside'); // the end panel has the width to itself
      $('message').textContent = output.replace(/^\n+|\n+$/g, '');
      $('status').textContent = `KESTREL ended with exit status ${status}.`;
      $('end').hidden = false;
      document.body.dataset.exitStatus = String(status);
      $('again').focus();
    },
  };

  // ---- a run ----

  function start(name, bytes, handle, demo = false) {
    if (running || !programReady) return;
    file = { name, bytes, handle, demo };
    lastChosen = '';
    prompt = null;
    changesSaid = '';
    showChanges('');
    heard = [];
    live.textContent = '';
    runNumber += 1;
    output = '';
    queue.length = 0;
    pointerRow = pointerCol = -1;
    delete document.body.dataset.exitStatus;
    $('start').hidden = true;
    $('end').hidden = true;
    showNote();
    if (document.activeElement) document.activeElement.blur();
    running = true;
    Module.callMain([name]);
  }

  async function startFromFile(f, handle) {
    start(f.name, new Uint8Array(await f.arrayBuffer()), handle);
  }

  async function startFromHandle(handle) {
    await startFromFile(await handle.getFile(), handle);
  }

  $('pick').addEventListener('click', async () => {
    if (!window.showOpenFilePicker) {
      $('file-input').click();
      return;
    }
    let handle;
    try {
      [handle] = await window.showOpenFilePicker();
    } catch (e) {
      if (e.name !== 'AbortError') $('file-input').click(); // a picker the browser refuses
      return;
    }
    await startFromHandle(handle);
  });
  $('file-input').addEventListener('change', (e) => {
    const [f] = e.target.files;
    e.target.value = '';
    if (f) startFromFile(f, null);
  });
  $('demo').addEventListener('click', () => start('DEMO.NAM', fromBase64(KESTREL_DEMO), null, true));
  $('again').addEventListener('click', () => {
    $('end').hidden = true;
    $('note').hidden = true;
    $('start').hidden = false;
    $('pick').focus();
  });

  // Drop a file anywhere: the file itself where the browser gives the page a handle.
  window.addEventListener('dragover', (e) => {
    e.preventDefault();
    if (!running) document.body.classList.add('dragging');
  });
  window.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
  window.addEventListener('drop', (e) => {
    e.preventDefault();
    document.body.classList.remove('dragging');
    if (running) return;
    const item = [...(e.dataTransfer.items || [])].find((i) => i.kind === 'file');
    const dropped = item ? item.getAsFile() : e.dataTransfer.files[0];
    if (!dropped) return;
    const asHandle = item && item.getAsFileSystemHandle ? item.getAsFileSystemHandle() : null;
    (asHandle || Promise.resolve(null))
      .then((h) => (h && h.kind === 'file' ? startFromHandle(h) : startFromFile(dropped, null)))
      .catch(() => startFromFile(dropped, null));
  });

  $('saving').textContent = window.showOpenFilePicker
    ? 'Saving: this browser lets the page write the file you choose (or drop) in place, after a y to the save question. The demo file is saved as a download.'
    : 'Saving: this browser offers each saved file as a download under the same name; the file you chose stays as it was.';

  let programReady = false;
  window.Module = {
    page,
    print(text) { output += `${text}\n`; },
    printErr(text) { console.error(text); },
    onRuntimeInitialized() {
      programReady = true;
      $('pick').disabled = $('demo').disabled = false;
      document.body.dataset.ready = '';
    },
  };
  // For a page that holds a file handle of its own (and for the tests): runs the
  // program on that file, written in place.
  window.kestrel = { openHandle: startFromHandle };
})();
