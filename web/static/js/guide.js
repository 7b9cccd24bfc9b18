// The guided start of a first visit: a few steps that say what the plan is,
// what its curve says and what to try. It opens by itself only on the bare
// address (a first visit: the page writes the plan into the address at
// once, so a reload or a link does not open it again); nothing is stored.
const $ = (id) => document.getElementById(id);

const STEPS = [
  ['The plan', 'A plan draws a sample of n items from a lot and measures them. If the interval ' +
    'mean − K·s .. mean + K·s of the values lies within the limits, the lot is accepted; if not, ' +
    'a two- or three-stage plan draws its next stage, and judges all the values so far. The plan ' +
    'below starts as two stages of 10, with K 2.50 and then 2.00.'],
  ['What the curve says', 'The curves below give Pa, the chance that the plan accepts a lot, ' +
    'against p, the share of nonconforming items in the lot. Good lots (small p) should be ' +
    'accepted almost always, bad ones almost never: the steeper the fall, the better the plan ' +
    'tells them apart. Point at the picture, or tap it, to read the figures at a rate; the words ' +
    'with a dotted line explain themselves.'],
  ['What to try', 'Move a K slider and watch the curve move: a larger K is stricter. Type an AQL ' +
    'of 1% and an RQL of 10% under Risks to see whether the plan meets them; pin the plan and ' +
    'change it to compare the two; in Watch one lot, draw lots one at a time and see the share ' +
    'accepted come near the curve; or let Design find the plan of least inspection for the risks.'],
];

export function wireGuide(openAtStart) {
  const section = $('guide');
  let step = 0;
  const show = () => {
    const [title, text] = STEPS[step];
    $('guide-step').textContent = `(${step + 1} of ${STEPS.length})`;
    const heading = document.createElement('h3');
    heading.textContent = title;
    const body = document.createElement('p');
    body.textContent = text;
    $('guide-text').replaceChildren(heading, body);
    $('guide-back').disabled = step === 0;
    $('guide-next').disabled = step === STEPS.length - 1;
    section.hidden = false;
    document.body.dataset.guide = String(step + 1);
  };
  $('guide-back').addEventListener('click', () => {
    step = Math.max(0, step - 1);
    show();
  });
  $('guide-next').addEventListener('click', () => {
    step = Math.min(STEPS.length - 1, step + 1);
    show();
  });
  $('guide-close').addEventListener('click', () => {
    section.hidden = true;
    delete document.body.dataset.guide;
    $('guide-open').focus();
  });
  $('guide-open').addEventListener('click', () => {
    step = 0;
    show();
    $('guide-title').scrollIntoView({ block: 'nearest' });
    $('guide-next').focus();
  });
  if (openAtStart) show();
}
