// The page never misleads: an error goes the moment its field is mended
// (before the new plan's figures come), while the plan has one no figure of
// another plan stands as if it were its own, what stands while a new plan is
// computed is marked as the previous plan's and says which, and every rate
// field reads "1%" and "0.01" alike and refuses what is neither.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSession, settled, pageTable, plan, parseCsv, sameFigures } from './browser.mjs';

let session;
before(async () => {
  session = await startSession();
});
after(async () => {
  await session?.close();
});

// Records when the error under the plan is shown or hidden and when a
// picture is drawn, in ms since the page's start.
const timeline = () => {
  window.timeline = [];
  // Each change once: an attribute set to what it was is no change.
  const note = (what) => {
    if (window.timeline.at(-1)?.[0] !== what) window.timeline.push([what, performance.now()]);
  };
  addEventListener('DOMContentLoaded', () => {
    new MutationObserver(() => note(document.getElementById('plan-error').hidden ? 'mended' : 'error'))
      .observe(document.getElementById('plan-error'), { attributes: true, attributeFilter: ['hidden'] });
    new MutationObserver(() => {
      if (document.body.dataset.curve === 'full') note('drawn');
    }).observe(document.body, { attributes: true, attributeFilter: ['data-curve'] });
  });
};

async function retype(page, id, text) {
  const field = await page.$(id);
  await field.click({ clickCount: 3 });
  if (text === '') await page.keyboard.press('Backspace');
  else await field.type(text);
}

const errorShown = (page) => page.$eval('#plan-error', (el) => (el.hidden ? null : el.textContent));

test('an error goes the moment its field is mended, before any new figure comes', async () => {
  const page = await session.open('/?n=10,10&k=2.5,2', { init: timeline });
  await settled(page);
  const cases = [
    { id: '#n0', bad: '0', good: '12', error: 'Stage sizes: stage 1 size 0 is outside 1 to 500' },
    { id: '#lot', bad: '5', good: '', error: 'Lot size: the lot size must be at least the plan\'s ' +
      'largest total, 22' },
  ];
  for (const c of cases) {
    await retype(page, c.id, c.bad);
    await page.waitForFunction(() => document.body.dataset.check === 'error', { timeout: 20000 });
    assert.equal(await errorShown(page), c.error);
    // No picture or table of another plan while the plan has an error, and
    // no status of work that is not going on.
    assert.equal(await page.$('#charts svg'), null);
    assert.equal(await page.$$eval('#oc-table tbody tr', (rows) => rows.length), 0);
    assert.match(await page.$eval('#curve-status', (el) => el.textContent), /^No curves: mend/);
    await page.evaluate(() => { window.timeline = [['error', performance.now()]]; });
    await retype(page, c.id, c.good);
    await settled(page);
    const events = await page.evaluate(() => window.timeline.map(([what]) => what));
    assert.deepEqual(events.slice(0, 3), ['error', 'mended', 'drawn'], `${c.id}: ${events}`);
    assert.deepEqual(await page.$$eval('[aria-invalid="true"]', (els) => els.map((e) => e.id)), []);
  }
  // The End of a size slider: a total over 500, and Home mends it.
  await page.focus('#n1-slider');
  await page.keyboard.press('End');
  await page.waitForFunction(() => document.body.dataset.check === 'error', { timeout: 20000 });
  assert.equal(await errorShown(page), 'Stage sizes: the total sample size 512 exceeds 500');
  await page.keyboard.press('Home');
  await page.waitForFunction(() => document.body.dataset.check === 'ok', { timeout: 20000 });
  assert.equal(await errorShown(page), null);
  await settled(page);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('while a new plan is computed the previous plan\'s picture, readout and tables are marked as its', async () => {
  const address = '/?n=8,8,8&kl=2.6,2.2,1.9&ku=2.9,2.4,2.1&test=V&pin=10,10/2.5,2';
  const page = await session.open(address);
  await settled(page);
  await page.waitForFunction(() => document.body.dataset.compare === 'done', { timeout: 60000 });
  await page.focus('#charts');
  await page.keyboard.press('End');
  await page.focus('#ku2-slider');
  await page.keyboard.press('ArrowRight');
  const during = await page.evaluate(() => ({
    chart: document.getElementById('charts').classList.contains('stale'),
    readout: document.getElementById('readout').classList.contains('stale'),
    table: document.getElementById('oc-table').classList.contains('stale'),
    compare: document.getElementById('compare-table').classList.contains('stale'),
    status: document.getElementById('curve-status').textContent,
    caption: document.getElementById('oc-caption').textContent,
    compareCaption: document.querySelector('#compare-table caption').textContent,
  }));
  const previous = 'stages 8, 8, 8 with lower K 2.6, 2.2, 1.9 and upper K 2.9, 2.4, 2.1';
  assert.deepEqual(during, { chart: true, readout: true, table: true, compare: true,
    status: `Showing the previous plan (${previous}) while this one is computed…`,
    caption: `The previous plan's figures (${previous}), being recomputed for this one…`,
    compareCaption: `The previous plan's figures (${previous}) beside the plans pinned, being ` +
      'recomputed for this one…' });
  await settled(page);
  await page.waitForFunction(() => document.body.dataset.compare === 'done', { timeout: 60000 });
  const after = await page.evaluate(() => ({
    stale: document.querySelectorAll('.stale').length,
    caption: document.getElementById('oc-caption').textContent,
    status: document.getElementById('curve-status').textContent,
    readout: document.getElementById('readout').textContent,
    compared: document.querySelector('#compare-table thead th:nth-child(2)').textContent,
  }));
  assert.equal(after.stale, 0);
  assert.match(after.readout, /^p = [^·]+ · V: Pa /);
  assert.equal(after.compared,
    'plan 1: stages 8, 8, 8 with lower K 2.6, 2.2, 1.9 and upper K 2.9, 2.4, 2.11');
  assert.match(after.caption, /^stages 8, 8, 8 with lower K 2\.6, 2\.2, 1\.9 and upper K 2\.9, 2\.4, 2\.11: /);
  assert.match(after.status, /^Drawn in \d+ ms/);
  sameFigures(assert, await pageTable(page), parseCsv(plan(['oc', '--csv', '--n', '8,8,8',
    '--kl', '2.6,2.2,1.9', '--ku', '2.9,2.4,2.11', '--test', 'V'])), 1e-9);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('every rate field reads 1% and 0.01 alike, shows rates in percent and refuses what is neither', async () => {
  const page = await session.open('/?n=10,10&k=2.5,2&test=C&p=1%25,5%25&aql=0.01&rql=10%25&lot=200');
  await settled(page);
  const inPercent = await pageTable(page);
  sameFigures(assert, inPercent, parseCsv(plan(['oc', '--csv', '--n', '10,10', '--k', '2.5,2',
    '--test', 'C', '--p', '0.01,0.05', '--lot-size', '200'])), 1e-9);
  // The rates as the page shows them: percent in the table, the axis and the readout.
  const shown = await page.evaluate(() => ({
    rates: [...document.querySelectorAll('#oc-table tbody tr')].map((tr) => tr.cells[0].textContent),
    head: [...document.querySelectorAll('#oc-table thead th')].map((th) => th.textContent),
    ticks: [...document.querySelectorAll('#centering-oc-panel text')].map((t) => t.textContent),
    marks: document.querySelector('#charts text.marks').textContent,
  }));
  assert.deepEqual(shown.rates, ['1', '5']);
  assert.deepEqual([shown.head[0], shown.head[9]], ['p, %', 'AOQ, %']);
  assert.ok(shown.ticks.includes('4 %'), shown.ticks.join(' '));
  assert.match(shown.marks, /AQL 1 % Pa/);
  await page.focus('#charts');
  await page.keyboard.press('End');
  assert.match(await page.$eval('#readout', (el) => el.textContent), / %, ATI /);
  // The AQL typed as a fraction is offered in percent to watch a lot at.
  assert.deepEqual(await page.$$eval('#watch-p option', (els) => els.slice(0, 2)
    .map((el) => el.textContent)), ['RQL 10 %', 'AQL 1 %']);
  // The log axis in percent too (the download keeps the command's decades).
  await page.click('#axis');
  await settled(page);
  const decades = await page.$$eval('#centering-oc-panel text', (els) => els.map((t) => t.textContent));
  for (const tick of ['0.0001 %', '0.01 %', '1 %', '10 %']) {
    assert.ok(decades.includes(tick), decades.join(' '));
  }
  assert.ok(!decades.some((t) => t.startsWith('10\u207b')), decades.join(' '));
  await page.click('#axis');
  // The same rates as fractions: the same table.
  await retype(page, '#rates', '0.01,0.05');
  await settled(page);
  assert.deepEqual(await pageTable(page), inPercent);
  // An AQL of 1 is no rate: refused with a word, never ignored.
  await retype(page, '#aql', '1');
  await page.waitForFunction(() => document.body.dataset.check === 'error', { timeout: 20000 });
  assert.equal(await errorShown(page), 'AQL: the nonconformance rate must lie in (0 %, 50 %]');
  assert.equal(await page.$eval('#aql', (el) => el.getAttribute('aria-invalid')), 'true');
  await retype(page, '#rates', '1,5');
  await page.waitForFunction(() => document.getElementById('plan-error').textContent
    .includes('Rates of the table'), { timeout: 20000 });
  assert.match(await errorShown(page), /Rates of the table: the rate 1 \(100 %\) is outside \(0 %, 50 %\]/);
  assert.deepEqual(page.problems, []);
  await page.close();
});

// What the simulation, the processes and the judge show of a plan is marked
// as that plan's, naming it, once the plan changes or has an error, and
// unmarked when the plan is theirs again.
test('the results of the panels below are marked as the previous plan\'s', async () => {
  const page = await session.open('/?n=10,10&k=2.5,2&test=C');
  await settled(page);
  await retype(page, '#replications', '200');
  await page.click('#simulate-run');
  await page.waitForFunction(() => document.body.dataset.simulation === 'done', { timeout: 60000 });
  await retype(page, '#process-replications', '1000');
  await page.click('#process-run');
  await page.waitForFunction(() => document.body.dataset.process === 'done', { timeout: 60000 });
  await page.$eval('#judge-values', (el) => { el.value = '10.1 9.9 10 10.2 9.8 10 10.1 9.9 10 10'; });
  await retype(page, '#judge-upper', '11');
  await page.click('#judge-run');
  await page.waitForFunction(() => ['accept', 'reject', 'more'].includes(document.body.dataset.judge),
    { timeout: 20000 });
  const marks = () => page.evaluate(() => Object.fromEntries(['simulate', 'process', 'judge'].map(
    (panel) => [panel, {
      note: document.getElementById(`${panel}-stale`).hidden ? ''
        : document.getElementById(`${panel}-stale`).textContent,
      stale: [...document.querySelectorAll(`#${panel} .stale`)].length > 0,
    }])));
  const clean = { note: '', stale: false };
  assert.deepEqual(await marks(), { simulate: clean, process: clean, judge: clean });

  await retype(page, '#kl1', '2.2');
  await settled(page);
  const words = 'stages 10, 10 with K 2.5, 2';
  assert.deepEqual(await marks(), {
    simulate: { note: `These results are of the plan ${words}, not of the plan above: simulate ` +
      'again for it.', stale: true },
    process: { note: `These results are of the plan ${words}, not of the plan above: simulate ` +
      'the process again for it.', stale: true },
    judge: { note: `These results are of the plan ${words}, not of the plan above: judge again ` +
      'for it.', stale: true },
  });
  // An invalid plan: the results are still the old plan's, and say so.
  await retype(page, '#n0', '0');
  await page.waitForFunction(() => document.body.dataset.check === 'error', { timeout: 20000 });
  assert.match((await marks()).judge.note, /the plan above has an error: mend it, then judge again\.$/);
  // The plan theirs again: unmarked.
  await retype(page, '#n0', '10');
  await retype(page, '#kl1', '2');
  await settled(page);
  assert.deepEqual(await marks(), { simulate: clean, process: clean, judge: clean });
  assert.deepEqual(page.problems, []);
  await page.close();
});

// The verdict on the risks stands only while they have no error: beside
// curves drawn it says so, and risks the picture cannot mark leave no
// curves and no verdict.
test('no verdict beside an error in the risks', async () => {
  const cases = [
    { address: 'aql=1%25&rql=10%25', verdict: /^(meets|fails),(meets|fails)$/, error: null },
    { address: 'aql=1%25&rql=10%25&alpha=0.96', verdict: /^error$/, error: /^beta: / },
    { address: 'aql=10%25&rql=1%25', verdict: null, error: /^RQL: /, curves: false },
  ];
  for (const c of cases) {
    const page = await session.open(`/?n=10,10&k=2.5,2&${c.address}`);
    if (c.curves === false) {
      await page.waitForFunction(() => document.body.dataset.check === 'error' &&
        document.body.dataset.curve === 'error', { timeout: 60000 });
    } else {
      await settled(page);
    }
    await page.waitForFunction(() => ['ok', 'error'].includes(document.body.dataset.check),
      { timeout: 20000 });
    const shown = await page.evaluate(() => ({ verdict: document.body.dataset.verdict ?? null,
      text: document.getElementById('verdict').textContent,
      curves: Boolean(document.querySelector('#charts svg')) }));
    assert.equal(shown.curves, c.curves ?? true, c.address);
    if (c.verdict === null) assert.equal(shown.verdict, null, c.address);
    else assert.match(shown.verdict, c.verdict, c.address);
    if (c.curves === false) {
      assert.match(await errorShown(page), c.error, c.address);
      assert.equal(shown.text, '', c.address);
    } else if (c.error) {
      assert.match(await errorShown(page), c.error, c.address);
      assert.equal(shown.text, 'No verdict while the risks have an error: mend the field marked ' +
        'above.', c.address);
    } else {
      assert.match(shown.text, /^[✓✗] V test .*[✓✗] C test /, c.address);
    }
    assert.deepEqual(page.problems, [], c.address);
    await page.close();
  }
});
