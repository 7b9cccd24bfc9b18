// The plain verdict of the plan against the risks given, as the core judges
// it: per test, whether Pa at the AQL is at least 1 − alpha (the producer's
// risk) and Pa at the RQL at most beta (the consumer's), and by how much it
// misses, in words and in colour. The figures are the picture's marks, at
// full precision.
import { shortPercent } from './numbers.js';
import { withTerms } from './terms.js';

const $ = (id) => document.getElementById(id);

// A share typed as the core reads it (the check has passed it): "5%" or 0.05.
export const shareOf = (text) => {
  const t = text.trim();
  return t.endsWith('%') ? Number(t.slice(0, -1).trim()) / 100 : Number(t);
};

// The words of a test's verdict (the core's: {producer, consumer}, each
// null or {rate, pa, goal, meets, shortfall}): one phrase per risk judged.
export function verdictWords(judged) {
  const goal = (x) => Number(x.toFixed(6));
  const words = [];
  const { producer, consumer } = judged;
  if (producer) {
    words.push(`Pa at the AQL ${shortPercent(producer.rate)} is ${producer.pa.toFixed(4)}, ` +
      (producer.meets ? `at least 1 − alpha = ${goal(producer.goal)}`
        : `${producer.shortfall.toFixed(4)} short of 1 − alpha = ${goal(producer.goal)}`));
  }
  if (consumer) {
    words.push(`Pa at the RQL ${shortPercent(consumer.rate)} is ${consumer.pa.toFixed(4)}, ` +
      (consumer.meets ? `at most beta = ${goal(consumer.goal)}`
        : `${consumer.shortfall.toFixed(4)} above beta = ${goal(consumer.goal)}`));
  }
  return words;
}

// A verdict's headline: "meets both risks", "fails the consumer's risk", ...
export function headline(judged) {
  const { producer, consumer } = judged;
  const name = (j) => (j === producer ? 'the producer\'s' : 'the consumer\'s');
  const given = [producer, consumer].filter(Boolean);
  const failed = given.filter((j) => !j.meets);
  if (given.length === 2) {
    if (failed.length === 0) return 'meets both risks';
    if (failed.length === 2) return 'fails both risks';
    return `fails ${name(failed[0])} risk, meets ${name(given.find((j) => j.meets))}`;
  }
  return `${given[0].meets ? 'meets' : 'fails'} ${name(given[0])} risk`;
}

// Shows the verdict of the curves drawn (null: none while they are not).
export function showVerdict(state, curves) {
  const box = $('verdict');
  box.replaceChildren();
  delete document.body.dataset.verdict;
  if (!curves || curves.marksLeft > 0 || !curves.verdict) return;
  // No verdict while a field of the risks has an error (the check's).
  const marked = new Set([...state.invalid.values()].flat());
  if (['aql', 'alpha', 'rql', 'beta'].some((id) => marked.has(id))) {
    const hint = document.createElement('p');
    hint.className = 'help';
    hint.textContent = 'No verdict while the risks have an error: mend the field marked above.';
    box.append(hint);
    document.body.dataset.verdict = 'error';
    return;
  }
  if (curves.verdict.length === 0) {
    const hint = document.createElement('p');
    hint.className = 'help';
    hint.textContent = 'Give the AQL and the RQL under Risks to see whether the plan meets them.';
    box.append(hint);
    return;
  }
  const verdicts = [];
  for (const judged of curves.verdict) {
    const line = document.createElement('p');
    line.className = judged.meets ? 'meets' : 'fails';
    const head = document.createElement('strong');
    head.textContent = `${judged.meets ? '✓' : '✗'} ${judged.test} test ${headline(judged)}`;
    line.append(head, withTerms(`: ${verdictWords(judged).join('; ')}.`));
    box.append(line);
    verdicts.push(judged.meets ? 'meets' : 'fails');
  }
  document.body.dataset.verdict = verdicts.join(',');
}
