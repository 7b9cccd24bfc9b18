// The plain verdict of the plan against the risks given: per test, whether
// Pa at the AQL is at least 1 − alpha (the producer's risk) and Pa at the
// RQL at most beta (the consumer's), and by how much it misses, in words and
// in colour. The figures are the picture's marks, at full precision.
import { shortPercent } from './numbers.js';
import { withTerms } from './terms.js';

const $ = (id) => document.getElementById(id);

// A share typed as the core reads it (the check has passed it): "5%" or 0.05.
export const shareOf = (text) => {
  const t = text.trim();
  return t.endsWith('%') ? Number(t.slice(0, -1).trim()) / 100 : Number(t);
};

// The risks of the form: {aql, rql, alpha, beta}, a rate null when not given,
// a risk its default when left blank.
export function risksOf(form, defaults) {
  const alpha = form.alpha || defaults?.alpha || '0.05';
  const beta = form.beta || defaults?.beta || '0.1';
  return { aql: form.aql ? shareOf(form.aql) : null, rql: form.rql ? shareOf(form.rql) : null,
    alpha: shareOf(alpha), beta: shareOf(beta), alphaGiven: form.alpha !== '',
    betaGiven: form.beta !== '' };
}

// What a Pa at the AQL and one at the RQL (either null) say of the risks:
// {producer, consumer} each null or {meets, words}.
export function judgeRisks(risks, paAql, paRql) {
  const out = { producer: null, consumer: null };
  const goal = (x) => Number(x.toFixed(6));
  if (risks.aql !== null && paAql !== null) {
    const target = 1 - risks.alpha;
    const meets = paAql >= target;
    out.producer = { meets, words: `Pa at the AQL ${shortPercent(risks.aql)} is ${paAql.toFixed(4)}, ` +
      (meets ? `at least 1 − alpha = ${goal(target)}`
        : `${(target - paAql).toFixed(4)} short of 1 − alpha = ${goal(target)}`) };
  }
  if (risks.rql !== null && paRql !== null) {
    const meets = paRql <= risks.beta;
    out.consumer = { meets, words: `Pa at the RQL ${shortPercent(risks.rql)} is ${paRql.toFixed(4)}, ` +
      (meets ? `at most beta = ${goal(risks.beta)}`
        : `${(paRql - risks.beta).toFixed(4)} above beta = ${goal(risks.beta)}`) };
  }
  return out;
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
  if (!curves || curves.marksLeft > 0) return;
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
  const risks = risksOf(state.form, state.defaults);
  if (risks.aql === null && risks.rql === null) {
    const hint = document.createElement('p');
    hint.className = 'help';
    hint.textContent = 'Give the AQL and the RQL under Risks to see whether the plan meets them.';
    box.append(hint);
    return;
  }
  const verdicts = [];
  curves.tests.forEach((test, t) => {
    const at = (i) => {
      const value = curves.marks[i]?.[1];
      return value === undefined || value < 0 ? null : value;
    };
    const judged = judgeRisks(risks, at(2 * t), at(2 * t + 1));
    const meets = [judged.producer, judged.consumer].filter(Boolean).every((j) => j.meets);
    const line = document.createElement('p');
    line.className = meets ? 'meets' : 'fails';
    const head = document.createElement('strong');
    head.textContent = `${meets ? '✓' : '✗'} ${test} test ${headline(judged)}`;
    line.append(head, withTerms(`: ${[judged.producer, judged.consumer].filter(Boolean)
      .map((j) => j.words).join('; ')}.`));
    box.append(line);
    verdicts.push(meets ? 'meets' : 'fails');
  });
  document.body.dataset.verdict = verdicts.join(',');
}
