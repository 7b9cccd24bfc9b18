// The module under node alone, before any browser: its table, simulation
// pass, design and judgement against the native commands built beside it,
// and its errors worded as the command's.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { webDir, plan, planBinary, parseCsv, sameFigures, simulate, sourceDir } from './browser.mjs';

const require = createRequire(import.meta.url);
const createYieldsim = require(join(webDir, 'js', 'yieldsim.js'));
const module = await createYieldsim({ wasmBinary: readFileSync(join(webDir, 'js', 'yieldsim.wasm')) });

const call = (fn, types, ...args) =>
  JSON.parse(module.ccall(fn, 'string', types.map((t) => (t === 's' ? 'string' : 'number')), args));
const table = (...args) => call('ys_oc_table', [...'sssssssnn'], ...args);

function tableCsv(answer) {
  return answer.header + answer.lines.map((line) => line.l + '\n').join('');
}

test('the table of figures agrees with yieldsim-plan oc --csv to 1e-9', () => {
  const cases = [
    { page: ['10,10', '2.5,2', '2.5,2', 'both', '', 'unknown', ''],
      command: ['--n', '10,10', '--k', '2.5,2'] },
    { page: ['8,8,8', '2.6,2.2,1.9', '2.9,2.4,2.1', 'V', '0.01,0.05', 'unknown', '200'],
      command: ['--n', '8,8,8', '--kl', '2.6,2.2,1.9', '--ku', '2.9,2.4,2.1', '--test', 'V',
        '--p', '0.01,0.05', '--lot-size', '200'] },
    { page: ['5,5', '2,1.5', '2,1.5', 'C', '0.001,0.02,0.3', 'known', ''],
      command: ['--n', '5,5', '--k', '2,1.5', '--test', 'C', '--p', '0.001,0.02,0.3',
        '--sigma', 'known'] },
  ];
  for (const c of cases) {
    const expected = parseCsv(plan(['oc', '--csv', ...c.command]));
    sameFigures(assert, parseCsv(tableCsv(table(...c.page, 0, 1))), expected, 1e-9);
  }
});

test('a table split among workers gives each its own rows, the same as one', () => {
  const whole = table('10,10', '2.5,2', '2.5,2', 'both', '', 'unknown', '', 0, 1);
  const parts = [0, 1, 2].map((shard) =>
    table('10,10', '2.5,2', '2.5,2', 'both', '', 'unknown', '', shard, 3));
  whole.lines.forEach((line, i) => {
    assert.deepEqual(parts[i % 3].lines[i], line);
    for (const [shard, part] of parts.entries()) {
      if (shard !== i % 3) assert.equal(part.lines[i], null);
    }
  });
});

test('errors are the command\'s own lines', () => {
  const cases = [
    { page: ['0', '2.5', '2.5'], command: ['--n', '0', '--k', '2.5'] },
    { page: ['10,10', '2.5', '2.5'], command: ['--n', '10,10', '--k', '2.5'] },
    { page: ['10', '11', '11'], command: ['--n', '10', '--k', '11'] },
    { page: ['300,300', '2,2', '2,2'], command: ['--n', '300,300', '--k', '2,2'] },
  ];
  for (const c of cases) {
    const run = spawnSync(planBinary, ['oc', ...c.command], { encoding: 'utf8' });
    assert.equal(run.status, 2);
    const answer = table(...c.page, 'both', '', 'unknown', '', 0, 1);
    assert.equal(`yieldsim-plan: ${answer.error}\n`, run.stderr, c.command.join(' '));
  }
});

test('one pass writes the very report section and CSV block of yieldsim', () => {
  const cases = [
    { sizes: '10,10,0', kl: '2.5,2', ku: '2.5,2', reps: '1000', seed: '-4242' },
    // Three stages with K's of their own, an odd total, a positive seed.
    { sizes: '7,8,9', kl: '2.61,2.2,1.93', ku: '2.87,2.45,2.1', reps: '2001', seed: '12345' },
    // Values the dialog replaces or clamps: the replications, a K above 10.
    { sizes: '15,0,0', kl: '12', ku: '1.5', reps: '50', seed: '-7' },
  ];
  for (const c of cases) {
    const kl = c.kl.split(',');
    const ku = c.ku.split(',');
    const sizes = c.sizes.split(',');
    const lines = ['pass', '', sizes[0], sizes[1]];
    if (Number(sizes[1]) > 0) lines.push(sizes[2]);
    kl.forEach((k, i) => lines.push(k, ku[i]));
    lines.push(c.reps, c.seed, '', 'Q');
    const native = simulate(lines.join('\n') + '\n');
    const pass = call('ys_simulate', [...'sssssn'], c.sizes, c.kl, c.ku, c.reps, c.seed, 0);
    assert.equal(pass.section, native.out, `section of ${JSON.stringify(c)}`);
    assert.equal(pass.csv, native.csv, `CSV block of ${JSON.stringify(c)}`);
  }
});

test('a design prints what yieldsim-plan design prints', () => {
  const answer = call('ys_design', [...'ssssssns'], '0.01', '0.05', '0.1', '0.10', 'C', 'unknown',
    2, '');
  assert.equal(answer.text, plan(['design', '--aql', '0.01', '--rql', '0.1']));
  assert.equal(answer.rows.filter((row) => row.chosen).length, 1);
  const none = call('ys_design', [...'ssssssns'], '0.01', '0.001', '0.011', '0.001', 'C', 'unknown',
    2, '');
  const run = spawnSync(planBinary, ['design', '--aql', '0.01', '--alpha', '0.001', '--rql', '0.011',
    '--beta', '0.001'], { encoding: 'utf8' });
  assert.equal(run.status, 1);
  assert.equal(`yieldsim-plan: ${none.error}\n`, run.stderr);
});

test('a judgement prints what yieldsim-plan judge prints', () => {
  const dir = join(sourceDir, 'src', 'plan', 'testdata', 'judge');
  for (const name of ['accept_at_1', 'accept_at_2', 'reject', 'take_more']) {
    const file = join(dir, `${name}.txt`);
    const answer = call('ys_judge', [...'sssssss'], '5,5', '2,1.5', '2,1.5', '9.5', '10.5', '',
      readFileSync(file, 'utf8'));
    // The command tells its decision by its status: 0, 1 or 3.
    const run = spawnSync(planBinary, ['judge', '--n', '5,5', '--k', '2,1.5', '--lower', '9.5',
      '--upper', '10.5', file], { encoding: 'utf8' });
    assert.ok([0, 1, 3].includes(run.status), name);
    assert.equal(answer.text, run.stdout, name);
  }
});
