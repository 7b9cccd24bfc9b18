// Plans pinned beside the plan: kept in the address (a link hands the
// comparison on), drawn in the picture with a legend (the download the very
// bytes of yieldsim-plan oc --plan --svg), set side by side in a table whose
// figures are the command's, and a design's row pinned with one click.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startSession, settled, shownTable, plan, planBinary, parseCsv, keepDownloads }
  from './browser.mjs';

let session;
before(async () => {
  session = await startSession();
});
after(async () => {
  await session?.close();
});

const legend = (page) => page.$$eval('#charts #legend text', (els) => els.map((el) => el.textContent)
  .filter((text) => text.startsWith('plan ')));

test('a pinned plan stays beside the plan: in the address, the picture and a table', async () => {
  const page = await session.open('/?n=10,10&k=2.5,2&test=C&aql=1%25&rql=10%25',
    { init: keepDownloads });
  await settled(page);
  await page.click('#pin');
  assert.equal(await page.$eval('#pin', (el) => el.disabled), true);
  const size = await page.$('#n0');
  await size.click({ clickCount: 3 });
  await size.type('12');
  await settled(page);
  await page.waitForFunction(() => document.body.dataset.compare === 'done', { timeout: 60000 });
  assert.deepEqual(await legend(page), ['plan 1: stages 12, 10 with K 2.5, 2',
    'plan 2: stages 10, 10 with K 2.5, 2']);
  // The page's picture words the plans for its reader: no option of the
  // command anywhere in it (its download is the command's, below).
  assert.doesNotMatch(await page.$eval('#charts svg', (el) => el.textContent), /--/);
  await page.waitForFunction(() => location.search === '?n=12,10&k=2.5,2&test=C&aql=1%25&rql=10%25' +
    '&pin=10,10/2.5,2', { timeout: 5000 });

  // The table side by side: the command's figures at the AQL and the RQL.
  const rows = parseCsv(plan(['oc', '--n', '12,10', '--k', '2.5,2', '--plan', '10,10/2.5,2',
    '--test', 'C', '--p', '1%,10%', '--csv'])).rows;
  const table = await shownTable(page, 'compare-table');
  assert.deepEqual(table.header, ['figure', 'plan 1: stages 12, 10 with K 2.5, 2',
    'plan 2: stages 10, 10 with K 2.5, 2']);
  const line = (label) => table.rows.find((row) => row[0] === label).slice(1);
  assert.deepEqual(line('C: Pa at the AQL 1 %'), [rows[0][3], rows[1][3]].map((v) => Number(v).toFixed(4)));
  assert.deepEqual(line('C: Pa at the RQL 10 %'), [rows[2][3], rows[3][3]].map((v) => Number(v).toFixed(4)));
  assert.deepEqual(line('C: ASN at the AQL'), [rows[0][8], rows[1][8]].map((v) => Number(v).toFixed(2)));
  assert.deepEqual(line('largest number of observations'), ['22', '20']);
  assert.match(line('C: the risks')[1], /^✗ fails the producer's risk, meets the consumer's$/);

  // The picture downloaded is the command's with --plan, to the byte.
  await page.waitForFunction(() => !document.getElementById('download-svg').disabled,
    { timeout: 60000 });
  await page.click('#download-svg');
  const svg = await page.evaluate(() => window.downloads.at(-1).text());
  const dir = mkdtempSync(join(tmpdir(), 'yieldsim-pins-'));
  try {
    const file = join(dir, 'plans.svg');
    execFileSync(planBinary, ['oc', '--n', '12,10', '--k', '2.5,2', '--plan', '10,10/2.5,2',
      '--test', 'C', '--aql', '1%', '--rql', '10%', '--svg', file]);
    assert.equal(svg, readFileSync(file, 'utf8'));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }

  // The address hands the comparison on.
  const again = await session.open('/' + (await page.evaluate(() => location.search)));
  await settled(again);
  assert.deepEqual(await legend(again), await legend(page));
  assert.deepEqual(await again.$$eval('#pins li span', (els) => els.map((el) => el.textContent)),
    ['plan 2: stages 10, 10 with K 2.5, 2']);
  assert.deepEqual([...page.problems, ...again.problems], []);
  await again.close();
  await page.close();
});

test('a design\'s row is pinned with one click, and a pin taken off', async () => {
  const page = await session.open('/?n=12,13&k=2.0936,1.8301&test=C&sigma=known&aql=1%25&rql=10%25');
  await settled(page);
  await page.select('#design-sigma', 'known');
  await page.select('#design-stages', '1');
  await page.click('#design-run');
  await page.waitForFunction(() => document.body.dataset.design === 'done', { timeout: 60000 });
  await page.click('#design-table tbody tr:first-child button.pin-row');
  await settled(page);
  assert.deepEqual(await page.evaluate(() => window.yieldsim.state.form.pins), ['8/1.7448']);
  assert.deepEqual(await legend(page), [
    'plan 1: stages 12, 13 with K 2.0936, 1.8301, sigma known',
    'plan 2: one stage of 8 with K 1.7448, sigma known']);
  await page.click('#pins li button[aria-label^="Unpin"]');
  await settled(page);
  assert.deepEqual(await legend(page), []);
  await page.waitForFunction(() => !location.search.includes('pin='), { timeout: 5000 });
  assert.equal(await page.$eval('#compare', (el) => el.hidden), true);
  assert.deepEqual(page.problems, []);
  await page.close();
});
