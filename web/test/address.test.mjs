// A plan opened from its address: the table of the page against
// yieldsim-plan oc --csv, the address kept as the plan changes, the risks
// marked, an error in the page's words, the downloads (the picture the
// command's to the byte), every value of an address kept or said, and
// nothing logged or fetched from elsewhere.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startSession, settled, pageTable, plan, planBinary, parseCsv, sameFigures, keepDownloads,
  figuresOf } from './browser.mjs';

let session;
before(async () => {
  session = await startSession();
});
after(async () => {
  await session?.close();
});

const cases = [
  { address: '?n=10,10&k=2.5,2', command: ['--n', '10,10', '--k', '2.5,2'] },
  { address: '?n=8,8,8&kl=2.6,2.2,1.9&ku=2.9,2.4,2.1&test=V&lot=200&p=0.01,0.05',
    command: ['--n', '8,8,8', '--kl', '2.6,2.2,1.9', '--ku', '2.9,2.4,2.1', '--test', 'V',
      '--lot-size', '200', '--p', '0.01,0.05'] },
  { address: '?n=5,5&k=2,1.5&sigma=known&test=C&p=0.001,0.02,0.3',
    command: ['--n', '5,5', '--k', '2,1.5', '--sigma', 'known', '--test', 'C',
      '--p', '0.001,0.02,0.3'] },
  { address: '?n=21,0&k=1.7607&test=C', command: ['--n', '21', '--k', '1.7607', '--test', 'C'] },
];

for (const c of cases) {
  test(`${c.address} shows the figures of yieldsim-plan oc ${c.command.join(' ')}`, async () => {
    const page = await session.open('/' + c.address, { init: keepDownloads });
    await settled(page);
    const text = plan(['oc', '--csv', ...c.command]);
    // The page shows the rates in percent: the same figures.
    sameFigures(assert, await pageTable(page), parseCsv(text), 1e-9);
    // The CSV offered for download is the command's to the byte, in fractions.
    await page.click('#download-csv');
    assert.equal(await page.evaluate(() => window.downloads[0].text()), text);
    assert.deepEqual(page.problems, []);
    await page.close();
  });
}

test('the address follows the plan and opens it again', async () => {
  const page = await session.open('/?n=10,10&k=2.5,2&aql=0.01&rql=0.1');
  await settled(page);
  // The risks are marked on the picture, with the plan's Pa at each rate.
  const marks = await page.$eval('#charts svg text.marks', (el) => el.textContent);
  const at = (p) => parseCsv(plan(['oc', '--csv', '--n', '10,10', '--k', '2.5,2', '--p', p]))
    .rows.map((row) => `${row[1]}: ${p === '0.01' ? 'AQL 1 %' : 'RQL 10 %'} Pa ` +
      Number(row[2]).toFixed(4));
  for (const mark of [...at('0.01'), ...at('0.1')]) {
    const [test, rest] = mark.split(': ');
    assert.ok(marks.includes(rest) && marks.includes(`${test}: `), `${mark} in ${marks}`);
  }
  await page.select('#stages', '3');
  await page.select('#test', 'C');
  await page.click('#separate');
  const size = await page.$('#n2');
  await size.click({ clickCount: 3 });
  await size.type('6');
  await page.click('#axis');
  await page.waitForFunction(() => location.search.includes('axis=log'), { timeout: 10000 });
  const query = await page.evaluate(() => location.search);
  // The K's as typed: those of the address, the new stage taking the last.
  assert.match(query, /^\?n=10,10,6&kl=2\.5,2,2&ku=2\.5,2,2&test=C&axis=log/);
  assert.match(query, /aql=0\.01&rql=0\.1/);
  await settled(page);
  const first = await pageTable(page);
  const again = await session.open('/' + query);
  await settled(again);
  assert.deepEqual(await pageTable(again), first);
  assert.equal(await again.$eval('#stages', (el) => el.value), '3');
  assert.equal(await again.$eval('#separate', (el) => el.checked), true);
  assert.equal(await again.$eval('#axis', (el) => el.checked), true);
  assert.deepEqual([...page.problems, ...again.problems], []);
  await page.close();
  await again.close();
});

// The verdict under the picture words the core's judgement of the risks:
// Pa at the AQL against 1 − alpha and at the RQL against beta, by the
// command's figures, blank risks at their defaults (0.05 and 0.10).
test('the verdict of the risks, at the defaults and at risks given', async () => {
  const pa = (test, p) => Number(parseCsv(plan(['oc', '--csv', '--n', '10,10', '--k', '2.5,2',
    '--test', test, '--p', p])).rows[0][2]);
  const words = (test, alpha, beta) => {
    const [aql, rql] = [pa(test, '0.01'), pa(test, '0.1')];
    const producer = `Pa at the AQL 1 % is ${aql.toFixed(4)}, ` + (aql >= 1 - alpha
      ? `at least 1 − alpha = ${1 - alpha}` : `${(1 - alpha - aql).toFixed(4)} short of 1 − alpha = ${1 - alpha}`);
    const consumer = `Pa at the RQL 10 % is ${rql.toFixed(4)}, ` + (rql <= beta
      ? `at most beta = ${beta}` : `${(rql - beta).toFixed(4)} above beta = ${beta}`);
    return `${producer}; ${consumer}.`;
  };
  const cases = [
    { address: '?n=10,10&k=2.5,2&aql=0.01&rql=0.1', verdict: 'fails,fails', lines: [
      `✗ V test fails the producer's risk, meets the consumer's: ${words('V', 0.05, 0.1)}`,
      `✗ C test fails the producer's risk, meets the consumer's: ${words('C', 0.05, 0.1)}`] },
    { address: '?n=10,10&k=2.5,2&aql=0.01&rql=0.1&alpha=0.2&beta=0.07', verdict: 'fails,meets', lines: [
      `✗ V test fails the consumer's risk, meets the producer's: ${words('V', 0.2, 0.07)}`,
      `✓ C test meets both risks: ${words('C', 0.2, 0.07)}`] },
  ];
  for (const c of cases) {
    const page = await session.open('/' + c.address);
    await settled(page);
    await page.waitForFunction(() => document.body.dataset.verdict !== undefined, { timeout: 20000 });
    assert.equal(await page.evaluate(() => document.body.dataset.verdict), c.verdict);
    assert.deepEqual(await page.$$eval('#verdict p', (els) => els.map((el) => el.textContent)), c.lines);
    assert.deepEqual(page.problems, []);
    await page.close();
  }
});

test('a value out of range gets the core\'s message under the page\'s label, its field marked until mended', async () => {
  const page = await session.open('/?n=10,600&k=2,2');
  await page.waitForFunction(() => document.body.dataset.curve === 'error', { timeout: 20000 });
  const message = await page.$eval('#plan-error', (el) => el.textContent);
  const run = spawnSync(planBinary, ['oc', '--n', '10,600', '--k', '2,2'], { encoding: 'utf8' });
  assert.equal(run.stderr, 'yieldsim-plan: --n: stage 2 size 600 is outside 0 to 500\n');
  assert.equal(message, 'Stage sizes: stage 2 size 600 is outside 0 to 500');
  // The stage at fault, and it alone, is marked.
  const invalid = () => page.$$eval('[aria-invalid="true"]', (els) => els.map((el) => el.id));
  assert.deepEqual(await invalid(), ['n1']);
  assert.equal(await page.$('#charts svg'), null);
  const size = await page.$('#n1');
  await size.click({ clickCount: 3 });
  await size.type('10');
  await settled(page);
  assert.deepEqual(await invalid(), []);
  assert.equal(await page.$eval('#plan-error', (el) => el.hidden), true);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('the downloads are the command\'s CSV and its very SVG', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'yieldsim-download-'));
  const cases = [
    { address: '?n=21&k=1.7607&test=C&aql=0.01&rql=0.1&alpha=0.05&beta=0.1',
      command: ['--n', '21', '--k', '1.7607', '--test', 'C', '--aql', '0.01', '--rql', '0.1',
        '--alpha', '0.05', '--beta', '0.1'] },
    { address: '?n=12,13&k=2.0936,1.8301&test=C&lot=500&p=0.01,0.05,0.1',
      command: ['--n', '12,13', '--k', '2.0936,1.8301', '--test', 'C', '--lot-size', '500'],
      rates: '0.01,0.05,0.1' },
    { address: '?n=8,8,8&kl=2.6,2.2,1.9&ku=2.9,2.4,2.1&axis=log&aql=1%25',
      command: ['--n', '8,8,8', '--kl', '2.6,2.2,1.9', '--ku', '2.9,2.4,2.1', '--log',
        '--aql', '1%'] },
  ];
  try {
    for (const [i, c] of cases.entries()) {
      const page = await session.open('/' + c.address, { init: keepDownloads });
      await settled(page);
      await page.waitForFunction(() => !document.getElementById('download-svg').disabled,
        { timeout: 120000 });
      await page.click('#download-svg');
      await page.click('#download-csv');
      const [svg, csv] = await page.evaluate(() => Promise.all(window.downloads.map((b) => b.text())));
      const file = join(dir, `${i}.svg`);
      execFileSync(planBinary, ['oc', ...c.command, '--svg', file]);
      assert.equal(svg, readFileSync(file, 'utf8'), c.address);
      if (c.rates) {
        const command = c.command.filter((_, j) => j < 6 || c.command[j - 1] === '--lot-size' ||
          c.command[j] === '--lot-size');
        sameFigures(assert, parseCsv(csv), parseCsv(plan(['oc', ...command, '--p', c.rates,
          '--csv'])), 1e-9);
        assert.equal(csv.split('\n')[0], 'p,test,pa,pa_stage1,pa_stage2,pa_stage3,avg_stages,' +
          'avg_sample_size,z,aoq,ati');
        // The AOQL lines are the command's, in percent.
        const shown = await page.$eval('#aoql-lines', (el) => el.textContent);
        const expected = figuresOf(plan(['oc', ...command, '--aoql']));
        assert.match(shown, /^AOQL, C test: [\d.]+ % at p = [\d.]+ %$/);
        figuresOf(shown, 100).forEach((v, i) => assert.ok(Math.abs(v - expected[i]) < 6e-7,
          `${shown} against ${expected}`));
      }
      assert.deepEqual(page.problems, []);
      await page.close();
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

// The help page explains every term the page marks, and its links and the
// page's lead to pages and sections that exist, with no raw markup of the
// man pages' source (tbl's tables laid out).
test('every term has its section in the help, and every link leads somewhere', async () => {
  const page = await session.open('/');
  const terms = await page.$$eval('.term', (els) => [...new Set(els.map((el) => el.dataset.term))]);
  assert.ok(terms.length >= 12, terms.join(' '));
  const help = await session.open('/help.html');
  for (const term of terms) assert.ok(await help.$(`[id="${term}"]`), `help.html#${term}`);
  // The page and its help are for readers who type no command: no option of
  // one in their words.
  for (const shown of [page, help]) {
    assert.doesNotMatch(await shown.evaluate(() => document.body.innerText), /(^|\s)--[a-z]/m);
  }
  const links = [...new Set([
    ...await page.$$eval('a[href]:not([href^="#"])', (as) => as.map((a) => a.href)),
    ...await help.$$eval('a[href]:not([href^="#"])', (as) => as.map((a) => a.href))])];
  assert.ok(links.some((l) => l.includes('/man/yieldsim-plan.html')), links.join(' '));
  for (const link of links) {
    const [address, anchor] = link.split('#');
    const target = await session.open(address.slice(session.origin.length));
    if (anchor) assert.ok(await target.$(`[id="${anchor}"]`), `${link}: no section ${anchor}`);
    const text = await target.evaluate(() => document.body.innerText);
    assert.doesNotMatch(text, /^\.(TS|TE|SH|TP)\b|\bl l l\.|T\{/m, link);
    assert.deepEqual(target.problems, [], link);
    await target.close();
  }
  assert.deepEqual([...page.problems, ...help.problems], []);
  await page.close();
  await help.close();
});

// Every value of an address goes into its field as typed, where the core
// refuses it under the field's label; what no field can hold is said. Either
// way nothing changes silently, and the address keeps what was typed.
test('an address\'s every value is taken as typed, refused or said, never changed in silence', async () => {
  const cases = [
    { address: '?n=10,0,10&k=2,2,2', error: 'Stage sizes: a third stage needs a second stage',
      marked: ['n2'], curve: false, table: false, kept: 'n=10,0,10' },
    { address: '?n=10,10,10,10&k=2,2,2', note: /n=10,10,10,10 has 4 stages, and a plan has one to three/,
      stages: '3' },
    { address: '?n=5&n=50&k=2', note: /gives n 2 times \(5, 50\): the first, 5, was taken/,
      stages: '1' },
    { address: '?n=10,10&k=2', error: 'K: \'\' is not a number', marked: ['kl1'], curve: false,
      table: false },
    // What a number field could not hold: the stage sizes and K's take any text too.
    { address: '?n=0x10&k=2', error: 'Stage sizes: \'0x10\' is not a whole number', marked: ['n0'],
      curve: false, table: false, kept: 'n=0x10' },
    { address: '?n=10,10&k=2,abc', error: 'K: \'abc\' is not a number', marked: ['kl1'],
      curve: false, table: false, kept: 'k=2,abc' },
    { address: '?n=10&kl=0xA&ku=3', error: 'Lower K: \'0xA\' is not a number', marked: ['kl0'],
      curve: false, table: false, kept: 'kl=0xA' },
    { address: '?lot=abc', error: 'Lot size: \'abc\' is not a whole number', marked: ['lot'],
      curve: false, table: false, kept: 'lot=abc' },
    { address: '?lot=1e3', error: 'Lot size: \'1e3\' is not a whole number', marked: ['lot'],
      curve: false, table: false },
    { address: '?aql=2', error: 'AQL: the nonconformance rate must lie in (0 %, 50 %]',
      marked: ['aql'], curve: false, table: true },
    { address: '?rql=abc', error: 'RQL: \'abc\' is not a number (0.01 or 1%)', marked: ['rql'],
      curve: false, table: true },
    { address: '?rql=0.1&beta=-1', error: 'beta: the risk must lie in (0, 1)', marked: ['beta'],
      curve: false, table: true },
    { address: '?aql=10%25&rql=1%25', error: 'RQL: the RQL must be greater than the AQL',
      marked: ['rql'], curve: false, table: true },
    // A risk without its rate is checked all the same, and said; the
    // curves, which leave it out, stand.
    { address: '?alpha=abc', error: 'alpha: \'abc\' is not a number (0.01 or 1%)',
      marked: ['alpha'], curve: true, table: true },
    { address: '?beta=0.2', error: 'beta: needs RQL beside it', marked: ['beta'], curve: true,
      table: true },
    // A pin that is no plan is said in words, and not listed.
    { address: '?pin=abc&pin=10/2&pin=10,10/2', note: /pin=abc is no plan .*pin=10,10\/2 is no plan/,
      pins: ['plan 2: one stage of 10 with K 2'] },
    { address: '?test=X&sigma=maybe', note: /test=X is not a test \(V, C or both\): both was taken/ },
  ];
  for (const c of cases) {
    const page = await session.open('/' + c.address);
    await page.waitForFunction(() => ['ok', 'error'].includes(document.body.dataset.check) &&
      ['full', 'error'].includes(document.body.dataset.curve) &&
      ['done', 'error'].includes(document.body.dataset.table), { timeout: 60000, polling: 50 });
    const shown = await page.evaluate(() => ({
      error: document.getElementById('plan-error').hidden ? null
        : document.getElementById('plan-error').textContent,
      note: document.getElementById('address-note').hidden ? ''
        : document.getElementById('address-note').textContent,
      marked: [...document.querySelectorAll('[aria-invalid="true"]')].map((el) => el.id),
      curve: Boolean(document.querySelector('#charts svg')),
      table: document.querySelectorAll('#oc-table tbody tr').length > 0,
      stages: document.getElementById('stages').value,
      pins: [...document.querySelectorAll('#pins li span')].map((el) => el.textContent),
      search: location.search,
    }));
    assert.equal(shown.error, c.error ?? null, c.address);
    if (c.marked) assert.deepEqual(shown.marked, c.marked, c.address);
    if (c.note) assert.match(shown.note, c.note, c.address);
    else assert.equal(shown.note, '', c.address);
    if ('curve' in c) assert.equal(shown.curve, c.curve, `${c.address}: a picture`);
    if ('table' in c) assert.equal(shown.table, c.table, `${c.address}: a table`);
    if (c.stages) assert.equal(shown.stages, c.stages, c.address);
    if (c.pins) assert.deepEqual(shown.pins, c.pins, c.address);
    if (c.kept) {
      await page.waitForFunction((kept) => location.search.includes(kept), { timeout: 5000 }, c.kept);
    }
    // No status claims work that is not going on.
    assert.doesNotMatch(await page.$eval('#curve-status', (el) => el.textContent), /Computing/);
    assert.deepEqual(page.problems, [], c.address);
    await page.close();
  }
});
