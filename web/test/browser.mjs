// What the browser tests share: the page served from the build on a free
// loopback port, headless Chromium driven by puppeteer-core, a page that
// records every console error, failed request and request that leaves the
// server, and the native commands to compare with.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, readFileSync, accessSync, constants } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { serve } from '../tools/serve.mjs';

const here = dirname(fileURLToPath(import.meta.url));
export const sourceDir = resolve(here, '../..');
export const buildDir = process.env.YIELDSIM_BUILD_DIR || join(sourceDir, 'build');
export const webDir = process.env.YIELDSIM_WEB_DIR || join(buildDir, 'web');
export const planBinary = process.env.YIELDSIM_PLAN_BINARY || join(buildDir, 'yieldsim-plan');
export const simBinary = process.env.YIELDSIM_BINARY || join(buildDir, 'yieldsim');

// Where a test writes the README's screenshot `name` (web-page.png,
// web-phone.png): into the build directory, so that a run leaves the
// checkout as it was; with YIELDSIM_UPDATE_SCREENSHOTS=1 into docs/, the
// files the README shows. To refresh them, run the browser tests so:
//   YIELDSIM_UPDATE_SCREENSHOTS=1 ctest --preset default -R "web\.(access|simulate)"
// and commit docs/web-page.png and docs/web-phone.png.
export const screenshotPath = (name) =>
  join(process.env.YIELDSIM_UPDATE_SCREENSHOTS === '1' ? join(sourceDir, 'docs') : buildDir, name);

// The browser: YIELDSIM_CHROMIUM when set, else the first chromium (or
// Chrome) on PATH.
export function chromiumPath() {
  if (process.env.YIELDSIM_CHROMIUM) return process.env.YIELDSIM_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser', 'google-chrome', 'google-chrome-stable']) {
      const candidate = join(dir, name);
      try {
        accessSync(candidate, constants.X_OK);
        return candidate;
      } catch {
        // not here
      }
    }
  }
  throw new Error('no chromium on PATH: run scripts/install-deps or set YIELDSIM_CHROMIUM');
}

async function loadPuppeteer() {
  try {
    return (await import('puppeteer-core')).default;
  } catch {
    throw new Error('puppeteer-core is missing: run scripts/install-deps (npm ci in web/)');
  }
}

// A session: the server (sending the headers that isolate the page unless
// told not to), the browser and a helper to open pages. Close it at the end
// of the test file.
export async function startSession({ isolated = true } = {}) {
  if (!existsSync(join(webDir, 'js', 'yieldsim.wasm'))) {
    throw new Error(`the page is not built in ${webDir}: cmake --build --preset default`);
  }
  const puppeteer = await loadPuppeteer();
  const server = await serve(webDir, 0, { isolated });
  const origin = `http://127.0.0.1:${server.address().port}`;
  const profile = mkdtempSync(join(tmpdir(), 'yieldsim-chromium-'));
  const args = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    `--user-data-dir=${profile}`,
  ];
  // Chromium refuses to start as root with its sandbox on; users are not root.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: chromiumPath(), headless: true, args, userDataDir: profile,
    protocolTimeout: 240000,
  });
  const pages = [];
  return {
    origin,
    browser,
    // Opens `path` (with its query) in a fresh page of phone or desktop
    // width (a phone's with `touch`), after running `init` in it first when
    // given; the page's
    // .problems lists every console error, uncaught exception, failed
    // request and request to another origin.
    async open(path, { width = 1280, height = 1000, init = null, touch = false } = {}) {
      const page = await browser.newPage();
      if (init) await page.evaluateOnNewDocument(init);
      await page.setViewport({ width, height, isMobile: touch, hasTouch: touch });
      page.problems = [];
      page.on('console', (message) => {
        if (message.type() === 'error') page.problems.push(`console: ${message.text()}`);
      });
      page.on('pageerror', (error) => page.problems.push(`page error: ${error.message}`));
      page.on('requestfailed', (request) => {
        page.problems.push(`request failed: ${request.url()} ${request.failure()?.errorText}`);
      });
      page.on('request', (request) => {
        const url = request.url();
        if (!url.startsWith(origin) && !url.startsWith('blob:') && !url.startsWith('data:')) {
          page.problems.push(`request beyond the page's own files: ${url}`);
        }
      });
      page.on('response', (response) => {
        if (response.status() >= 400) page.problems.push(`HTTP ${response.status()}: ${response.url()}`);
      });
      pages.push(page);
      await page.goto(origin + path, { waitUntil: 'load' });
      return page;
    },
    async close() {
      await browser.close();
      await new Promise((done) => server.close(done));
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Waits until the page has drawn the full curve and filled the table for
// its latest change.
export async function settled(page, timeout = 120000) {
  await page.waitForFunction(() => {
    const d = document.body.dataset;
    return d.curve === 'full' && d.table === 'done' &&
      d.curveGeneration === String(window.yieldsim.stats.generation) &&
      d.generation === String(window.yieldsim.stats.generation);
  }, { timeout, polling: 50 });
}

// The table of the page as {header, rows}: the cells of each row as the
// page shows them.
export async function shownTable(page, id = 'oc-table') {
  return page.evaluate((which) => {
    const table = document.getElementById(which);
    const header = [...table.querySelectorAll('thead th')].map((th) => th.textContent);
    const rows = [...table.querySelectorAll('tbody tr')].map((tr) =>
      [...tr.querySelectorAll('th, td')].map((td) => td.textContent));
    return { header, rows };
  }, id);
}

// The page's headings of the columns of yieldsim-plan oc --csv, and the
// columns it shows in percent.
const CSV_NAMES = { 'p, %': 'p', test: 'test', Pa: 'pa', 'stage 1': 'pa_stage1',
  'stage 2': 'pa_stage2', 'stage 3': 'pa_stage3', stages: 'avg_stages', ASN: 'avg_sample_size',
  'limit z': 'z', 'AOQ, %': 'aoq', ATI: 'ati' };

// The table of the page in the command's terms: its CSV header, and the
// rates shown in percent as fractions.
export async function pageTable(page) {
  const shown = await shownTable(page);
  const percent = shown.header.map((name) => name.endsWith(', %'));
  return {
    header: shown.header.map((name) => CSV_NAMES[name] ?? name),
    rows: shown.rows.map((row) => row.map((cell, i) => (percent[i] ? String(Number(cell) / 100)
      : cell))),
  };
}

// `yieldsim-plan` with these arguments; its standard output.
export function plan(args) {
  return execFileSync(planBinary, args, { encoding: 'utf8' });
}

// The CSV text as {header, rows}.
export function parseCsv(text) {
  const lines = text.trim().split('\n');
  return { header: lines[0].split(','), rows: lines.slice(1).map((l) => l.split(',')) };
}

// One pass of the real simulator with these answers in a fresh folder; the
// detailed output and the CSV file it wrote.
export function simulate(answers) {
  const dir = mkdtempSync(join(tmpdir(), 'yieldsim-pass-'));
  try {
    const run = spawnSync(simBinary, [], { cwd: dir, input: answers, encoding: 'utf8' });
    if (run.status !== 0) throw new Error(`yieldsim ended with ${run.status}: ${run.stderr}`);
    return {
      out: readFileSync(join(dir, 'pass.out'), 'utf8'),
      csv: readFileSync(join(dir, 'pass.csv'), 'utf8'),
    };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// Compares two tables cell by cell: text cells equal, numbers within `tolerance`.
export function sameFigures(assert, actual, expected, tolerance) {
  assert.deepEqual(actual.header, expected.header);
  assert.equal(actual.rows.length, expected.rows.length, 'number of rows');
  actual.rows.forEach((row, i) => {
    assert.equal(row.length, expected.rows[i].length, `cells of row ${i + 1}`);
    row.forEach((cell, j) => {
      const a = Number(cell);
      const b = Number(expected.rows[i][j]);
      if (Number.isFinite(a) && Number.isFinite(b) && cell.trim() !== '') {
        assert.ok(Math.abs(a - b) <= tolerance,
          `row ${i + 1}, ${expected.header[j]}: page ${cell}, command ${expected.rows[i][j]}`);
      } else {
        assert.equal(cell, expected.rows[i][j], `row ${i + 1}, ${expected.header[j]}`);
      }
    });
  });
}


// Run in a page before its scripts (open's `init`): what the page hands to
// a download, kept in window.downloads.
export const keepDownloads = () => {
  window.downloads = [];
  const make = URL.createObjectURL;
  URL.createObjectURL = (blob) => {
    window.downloads.push(blob);
    return make(blob);
  };
};

// Run in a page before its scripts: every task of the main thread over
// 50 ms in window.longTasks, from when the test clears it (the page's
// loading is not what is measured: on a loaded machine the parse of its
// scripts alone may pass 50 ms). A task that began before the clear is not
// counted, though the browser may hand it over after it.
export const watchLongTasks = () => {
  let tasks = [];
  let since = 0;
  Object.defineProperty(window, 'longTasks', {
    get: () => tasks,
    set: (value) => {
      tasks = value;
      since = performance.now();
    },
  });
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) {
      if (entry.startTime < since) continue;
      tasks.push(`${Math.round(entry.duration)} ms at ${Math.round(entry.startTime)}`);
    }
  }).observe({ type: 'longtask', buffered: true });
};

// The decimal figures of a text, each divided by `scale` (100 for percent).
export const figuresOf = (text, scale = 1) =>
  [...text.matchAll(/(\d+\.\d+)/g)].map((m) => Number(m[1]) / scale);
