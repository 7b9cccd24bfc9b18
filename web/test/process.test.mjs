// Other processes: the plan under a process that is not normal, simulated in
// the page's workers, prints and counts what yieldsim-plan robust prints for
// the same plan, process, gauge and seed, and draws its curve beside the
// exact normal one; a value refused is named by the panel's label.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSession, settled, plan } from './browser.mjs';

let session;
before(async () => {
  session = await startSession();
});
after(async () => {
  await session?.close();
});

async function fill(page, id, text) {
  await page.$eval(id, (el, value) => {
    el.value = value;
    el.dispatchEvent(new Event('input', { bubbles: true }));
  }, text);
}

// Sets the panel's fields and runs it; what it shows.
async function simulateProcess(page, fields) {
  for (const [id, value] of Object.entries(fields)) await fill(page, `#${id}`, value);
  await page.evaluate(() => delete document.body.dataset.process);
  await page.click('#process-run');
  await page.waitForFunction(() => ['done', 'error'].includes(document.body.dataset.process),
    { timeout: 120000 });
  return page.evaluate(() => ({
    outcome: document.body.dataset.process,
    text: document.getElementById('process-text').textContent,
    csv: window.yieldsim.state.process?.csv,
    error: document.getElementById('process-error').textContent,
    svg: window.yieldsim.state.process?.svg,
    drawn: document.querySelector('#process-chart svg title')?.textContent,
    rows: document.querySelectorAll('#process-table tbody tr').length,
    risks: [...document.querySelectorAll('#process-risks li')].map((li) => li.textContent),
    invalid: [...document.querySelectorAll('#process [aria-invalid="true"]')].map((el) => el.id),
  }));
}

const cases = [
  { address: '?n=10,10&k=2.5,2&test=C&aql=0.01&rql=0.1',
    fields: { 'process-kind': 'lognormal', 'process-shape': '0.5',
      'process-replications': '20000', 'process-seed': '7' },
    command: ['--n', '10,10', '--k', '2.5,2', '--test', 'C', '--aql', '0.01', '--rql', '0.1',
      '--process', 'lognormal', '--shape', '0.5', '--replications', '20000', '--seed', '7'],
    name: 'lognormal (sigma 0.5)' },
  { address: '?n=6,8&kl=2,1.7&ku=2.6,2.2&sigma=known',
    fields: { 'process-kind': 'contaminated', 'process-shape': '5%', 'process-lambda': '3',
      'process-gauge-sd': '0.2', 'process-gauge-bias': '0.1', 'process-replications': '9000',
      'process-seed': '18446744073709551615' },
    command: ['--n', '6,8', '--kl', '2,1.7', '--ku', '2.6,2.2', '--sigma', 'known', '--process',
      'contaminated', '--shape', '5%', '--lambda', '3', '--gauge-sd', '0.2', '--gauge-bias', '0.1',
      '--replications', '9000', '--seed', '18446744073709551615'],
    name: 'contaminated normal (eps 0.05, lambda 3)' },
];

for (const c of cases) {
  test(`the plan ${c.address} under a ${c.name} process is robust's`, async () => {
    const page = await session.open('/' + c.address);
    await settled(page);
    const shown = await simulateProcess(page, c.fields);
    assert.equal(shown.outcome, 'done', shown.error);
    assert.equal(shown.text, plan(['robust', ...c.command]));
    const csv = plan(['robust', ...c.command, '--csv']);
    assert.equal(shown.csv, csv);
    // A row of the table per row of the CSV's first block.
    assert.equal(shown.rows, csv.split('\n\n')[0].split('\n').length - 1);
    // The core's picture, the command's very bytes, on the page.
    assert.equal(shown.svg, plan(['robust', ...c.command, '--svg', '-']));
    assert.ok(shown.drawn.endsWith(`under a ${c.name} process`), shown.drawn);
    // The risks in the page's words: the rates in percent.
    if (c.command.includes('--aql')) {
      assert.match(shown.risks[0], /^Producer's risk at the AQL 1 %, C test: /);
      assert.match(shown.risks[1], /^Consumer's risk at the RQL 10 %, C test: /);
    }
    assert.deepEqual(page.problems, []);
    await page.close();
  });
}

test('a value the panel refuses is named by its label and marked', async () => {
  const page = await session.open('/?n=10&k=2');
  await settled(page);
  const noShape = await simulateProcess(page, { 'process-kind': 't', 'process-shape': '' });
  assert.equal(noShape.outcome, 'error');
  assert.equal(noShape.error, 'Shape: a Student t needs its degrees of freedom nu, e.g. Shape 5');
  assert.deepEqual(noShape.invalid, ['process-shape']);
  const gauge = await simulateProcess(page, { 'process-shape': '5', 'process-gauge-sd': '20' });
  assert.equal(gauge.error, 'Gauge error: the gauge\'s deviation must be from 0 to 10');
  assert.deepEqual(gauge.invalid, ['process-gauge-sd']);
  // Mended, the panel runs and the marks go.
  const mended = await simulateProcess(page, { 'process-gauge-sd': '0.1',
    'process-replications': '500' });
  assert.equal(mended.outcome, 'done', mended.error);
  assert.deepEqual(mended.invalid, []);
  assert.equal(mended.error, '');
  assert.deepEqual(page.problems, []);
  await page.close();
});
