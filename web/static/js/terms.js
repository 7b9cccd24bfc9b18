// The terms of the page, each explained where it appears: a button with the
// term's word shows a short explanation on hover, focus and tap, with a link
// to its section of the help page (help.html#id). The texts stand here once,
// in the page's words for a trainee.
const $ = (id) => document.getElementById(id);

export const TERMS = {
  oc: 'The operating characteristic: the chance Pa that the plan accepts a lot, against the ' +
    'share p of nonconforming items in it. A steep curve tells good lots from bad ones.',
  pa: 'Pa, the probability of acceptance: the share of lots of quality p that the plan ' +
    'accepts in the long run.',
  asn: 'ASN, the average sample number: the observations the plan takes on average from a lot ' +
    'of quality p (a later stage is only drawn when the earlier ones do not decide).',
  aoq: 'AOQ, the average outgoing quality: the share of nonconforming items that leave with ' +
    'the lots when every rejected lot is inspected in full and cleaned (needs the lot size).',
  aoql: 'AOQL, the average outgoing quality limit: the worst AOQ over every incoming quality p, ' +
    'so the outgoing quality is never worse on average.',
  ati: 'ATI, the average total inspection: the items inspected per lot on average, the sample ' +
    'and, for a rejected lot, the rest of the lot.',
  aql: 'AQL, the acceptable quality level: a share of nonconforming items the producer may ' +
    'ship; the plan should accept such lots with probability at least 1 − alpha.',
  rql: 'RQL, the rejectable quality level: a share of nonconforming items the consumer will ' +
    'not take; the plan should accept such lots with probability at most beta.',
  alpha: 'alpha, the producer\'s risk: the chance that a lot at the AQL is rejected all the ' +
    'same.',
  beta: 'beta, the consumer\'s risk: the chance that a lot at the RQL is accepted all the same.',
  k: 'K, the multiplier of each stage: the interval mean − K·s .. mean + K·s must lie within ' +
    'the limits. A larger K is stricter.',
  tests: 'The two tests place the limits two ways for the same p. V, the variance test: limits ' +
    '−z and z on both sides of the mean. C, the centering test: one upper limit z.',
  'known-sigma': 'Known sigma: the process standard deviation is known, so each stage judges ' +
    'with it instead of the sample\'s s, and fewer observations do.',
  z: 'The limit z: where the specification limit stands, in standard deviations of a normal ' +
    'process from its mean, for the rate p (C: one upper limit z; V: limits −z and z).',
  stage: 'A stage: a sample drawn from the lot. When a stage\'s interval lies within the limits ' +
    'the lot is accepted; else the next stage is drawn, and after the last the lot is rejected.',
};

// The words of the page's headings and sentences that are terms, and the
// term each explains.
const WORDS = [['limit z', 'z'], ['AOQL', 'aoql'], ['AOQ', 'aoq'], ['ASN', 'asn'], ['ATI', 'ati'],
  ['AQL', 'aql'], ['RQL', 'rql'], ['Pa', 'pa'], ['OC', 'oc'], ['alpha', 'alpha'], ['beta', 'beta'],
  ['stages', 'stage']];
const WORD = new RegExp(`\\b(${WORDS.map(([word]) => word).join('|')})\\b`, 'g');

// A button that explains `term`, showing `word`.
export function termButton(term, word) {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'term';
  button.dataset.term = term;
  button.setAttribute('aria-expanded', 'false');
  button.textContent = word;
  return button;
}

// `text` with each of its words that is a term (at its first place only)
// a button that explains it: the same text, read or printed.
export function withTerms(text) {
  const part = document.createDocumentFragment();
  const seen = new Set();
  let at = 0;
  for (const match of text.matchAll(WORD)) {
    const term = new Map(WORDS).get(match[1]);
    if (seen.has(term)) continue;
    seen.add(term);
    part.append(text.slice(at, match.index), termButton(term, match[1]));
    at = match.index + match[1].length;
  }
  part.append(text.slice(at));
  return part;
}

// Shows the explanation of `term` beside it; it stays while the pointer or
// the focus is on the term or the explanation, and after a tap until
// another tap, Escape or a tap elsewhere.
function show(tip, term, state) {
  const name = term.dataset.term;
  tip.replaceChildren();
  const text = document.createElement('span');
  // A risk's default is the core's.
  const otherwise = state.defaults?.[name];
  text.textContent = TERMS[name] + (otherwise !== undefined && (name === 'alpha' || name === 'beta')
    ? ` ${otherwise} unless given. ` : ' ');
  const link = document.createElement('a');
  link.href = `help.html#${name}`;
  link.textContent = 'More in the help';
  tip.append(text, link);
  term.after(tip);
  tip.hidden = false;
  term.setAttribute('aria-expanded', 'true');
  term.setAttribute('aria-describedby', 'tip');
  const host = tip.offsetParent || document.body;
  const box = term.getBoundingClientRect();
  const hostBox = host.getBoundingClientRect();
  const width = Math.min(320, window.innerWidth - 16);
  tip.style.width = `${width}px`;
  const left = Math.max(8, Math.min(box.left, window.innerWidth - width - 8));
  tip.style.left = `${left - hostBox.left + host.scrollLeft}px`;
  tip.style.top = `${box.bottom - hostBox.top + host.scrollTop + 4}px`;
}

export function wireTerms(state) {
  const tip = $('tip');
  let owner = null;
  let pinned = false;
  let closing = 0;
  const hide = () => {
    clearTimeout(closing);
    if (owner) {
      owner.setAttribute('aria-expanded', 'false');
      owner.removeAttribute('aria-describedby');
    }
    tip.hidden = true;
    owner = null;
    pinned = false;
  };
  const open = (term) => {
    clearTimeout(closing);
    if (owner === term) return;
    if (owner) owner.setAttribute('aria-expanded', 'false');
    owner = term;
    show(tip, term, state);
  };
  const later = () => {
    if (pinned) return;
    clearTimeout(closing);
    closing = setTimeout(hide, 250);
  };
  // On the document, so that the terms of tables and verdicts drawn later
  // explain themselves too.
  for (const term of document.querySelectorAll('.term')) term.setAttribute('aria-expanded', 'false');
  const termOf = (event) => event.target.closest?.('.term') ?? null;
  document.addEventListener('mouseover', (event) => {
    const term = termOf(event);
    if (term) open(term);
  });
  document.addEventListener('mouseout', (event) => {
    const term = termOf(event);
    if (term && !term.contains(event.relatedTarget)) later();
  });
  document.addEventListener('focusin', (event) => {
    const term = termOf(event);
    if (term) open(term);
  });
  document.addEventListener('click', (event) => {
    const term = termOf(event);
    if (!term) return;
    event.preventDefault();
    event.stopPropagation();
    if (owner === term && pinned) return hide();
    open(term);
    pinned = true;
  }, true);
  tip.addEventListener('mouseenter', () => clearTimeout(closing));
  tip.addEventListener('mouseleave', later);
  document.addEventListener('focusin', (event) => {
    if (owner && event.target !== owner && !tip.contains(event.target)) hide();
  });
  document.addEventListener('pointerdown', (event) => {
    if (owner && event.target !== owner && !owner.contains(event.target) &&
        !tip.contains(event.target)) hide();
  });
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && owner) {
      const term = owner;
      hide();
      term.focus({ preventScroll: true });
      // Focusing it again would show it again.
      hide();
    }
  });
}
