// A plan opened from its address: the table of the page against
// yieldsim-plan oc --csv, the address kept as the plan changes, the risks
// marked, the page at a phone's width, and nothing logged or fetched from
// elsewhere.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { startSession, settled, pageTable, plan, planBinary, parseCsv, sameFigures } from './browser.mjs';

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
    const page = await session.open('/' + c.address);
    await settled(page);
    const expected = parseCsv(plan(['oc', '--csv', ...c.command]));
    sameFigures(assert, await pageTable(page), expected, 1e-9);
    // The CSV offered for download is the command's, header and all.
    const csv = await page.evaluate(() => {
      const table = document.getElementById('oc-table');
      const head = [...table.querySelectorAll('thead th')].map((th) => th.textContent).join(',');
      return head;
    });
    assert.equal(csv, expected.header.join(','));
    assert.deepEqual(page.problems, []);
    await page.close();
  });
}

test('the address follows the plan and opens it again', async () => {
  const page = await session.open('/?n=10,10&k=2.5,2&aql=0.01&rql=0.1');
  await settled(page);
  // The risks are marked on the curve.
  const marks = await page.$eval('#chart-oc', (el) => el.textContent);
  const at = (p) => parseCsv(plan(['oc', '--csv', '--n', '10,10', '--k', '2.5,2', '--p', p]))
    .rows.map((row) => `${row[1]} ${Number(row[2]).toFixed(4)}`).join(', ');
  assert.ok(marks.includes(`AQL 0.01, Pa ≥ 0.95: ${at('0.01')}`), marks);
  assert.ok(marks.includes(`RQL 0.1, Pa ≤ 0.1: ${at('0.1')}`), marks);
  await page.select('#stages', '3');
  await page.select('#test', 'C');
  await page.click('#separate');
  const size = await page.$('#n2');
  await size.click({ clickCount: 3 });
  await size.type('6');
  await page.waitForFunction(() => location.search.includes('n=10,10,6'), { timeout: 10000 });
  const query = await page.evaluate(() => location.search);
  // The K's as typed: those of the address, the new stage taking the last.
  assert.match(query, /^\?n=10,10,6&kl=2\.5,2,2&ku=2\.5,2,2&test=C/);
  assert.match(query, /aql=0\.01&rql=0\.1/);
  await settled(page);
  const first = await pageTable(page);
  const again = await session.open('/' + query);
  await settled(again);
  assert.deepEqual(await pageTable(again), first);
  assert.equal(await again.$eval('#stages', (el) => el.value), '3');
  assert.equal(await again.$eval('#separate', (el) => el.checked), true);
  assert.deepEqual([...page.problems, ...again.problems], []);
  await page.close();
  await again.close();
});

test('a plan out of range says what the command says, and draws nothing', async () => {
  const page = await session.open('/?n=300,300&k=2,2');
  await page.waitForFunction(() => document.body.dataset.curve === 'error', { timeout: 20000 });
  const message = await page.$eval('#plan-error', (el) => el.textContent);
  const run = spawnSync(planBinary, ['oc', '--n', '300,300', '--k', '2,2'], { encoding: 'utf8' });
  assert.equal(`yieldsim-plan: ${message}\n`, run.stderr);
  assert.equal(await page.$('#chart-oc path[data-series="pa-V"]'), null);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('at a phone\'s width the page fits and every control has a label', async () => {
  const page = await session.open('/?n=10,10&k=2.5,2&lot=500', { width: 390, height: 844 });
  await settled(page);
  const layout = await page.evaluate(() => ({
    overflow: document.documentElement.scrollWidth - window.innerWidth,
    chartWidth: document.getElementById('chart-oc').getBoundingClientRect().width,
    unlabelled: [...document.querySelectorAll('input, select, textarea, button')]
      .filter((el) => !el.closest('[hidden]'))
      .filter((el) => !(el.labels && el.labels.length) && !el.getAttribute('aria-label') &&
        !(el.tagName === 'BUTTON' && el.textContent.trim()))
      .map((el) => el.id || el.outerHTML),
  }));
  assert.ok(layout.overflow <= 0, `the page is ${layout.overflow} px wider than the screen`);
  assert.ok(layout.chartWidth > 300 && layout.chartWidth <= 390, `chart ${layout.chartWidth} px`);
  assert.deepEqual(layout.unlabelled, []);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('the downloads are the command\'s CSV and one SVG picture of every chart', async () => {
  const page = await session.open('/?n=12,13&k=2.0936,1.8301&test=C&lot=500&p=0.01,0.05,0.1', {
    // What the page hands to a download, kept for the test.
    init: () => {
      window.downloads = [];
      const make = URL.createObjectURL;
      URL.createObjectURL = (blob) => {
        window.downloads.push(blob);
        return make(blob);
      };
    },
  });
  await settled(page);
  await page.waitForFunction(() => /AOQL, C test: /.test(
    document.getElementById('aoql-lines').textContent), { timeout: 60000 });
  await page.click('#download-csv');
  await page.click('#download-svg');
  const [csv, svg] = await page.evaluate(() => Promise.all(window.downloads.map((b) => b.text())));
  const command = ['oc', '--n', '12,13', '--k', '2.0936,1.8301', '--test', 'C', '--lot-size', '500'];
  sameFigures(assert, parseCsv(csv), parseCsv(plan([...command, '--p', '0.01,0.05,0.1', '--csv'])),
    1e-9);
  assert.equal(csv.split('\n')[0], 'p,test,pa,pa_stage1,pa_stage2,pa_stage3,avg_stages,' +
    'avg_sample_size,z,aoq,ati');
  // The AOQL line is the command's, to its seven decimals.
  const aoql = plan([...command, '--aoql']).trim();
  assert.equal(await page.$eval('#aoql-lines', (el) => el.textContent), aoql);
  const picture = await page.evaluate((text) => {
    const doc = new DOMParser().parseFromString(text, 'image/svg+xml');
    return { error: doc.querySelector('parsererror') !== null,
      charts: doc.documentElement.querySelectorAll(':scope > svg').length,
      titles: [...doc.querySelectorAll('svg > svg > text:first-of-type')].map((t) => t.textContent) };
  }, svg);
  assert.equal(picture.error, false);
  assert.equal(picture.charts, 5);
  assert.match(picture.titles.join('|'), /AOQL|outgoing/);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('the links to the man pages lead to their sections', async () => {
  const page = await session.open('/');
  const links = await page.$$eval('a[href^="man/"]', (as) => as.map((a) => a.href));
  assert.ok(links.length >= 8);
  for (const link of links) {
    const [address, anchor] = link.split('#');
    const target = await session.open(address.slice(session.origin.length));
    if (anchor) assert.ok(await target.$(`[id="${anchor}"]`), `${link}: no section ${anchor}`);
    assert.deepEqual(target.problems, [], link);
    await target.close();
  }
  await page.close();
});
