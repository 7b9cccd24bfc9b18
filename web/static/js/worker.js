// One Web Worker with one instance of the module. Its first message is
// {init} (see start below); then it answers messages
// {id, fn, args, batch} with {id, result, ms}: fn a function of the bindings
// (web/src/bindings.cpp), args its arguments in order, result the JSON it
// returns as an object; with batch, args a list of argument lists and result
// the list of their results. A fault inside the module aborts the instance; the
// worker then answers {id, fatal} and its pool replaces it.
/* global importScripts, createYieldsim */
importScripts('yieldsim.js');

// The argument types of each binding, in order: s for text, n for a number.
const SIGNATURES = {
  ys_oc_at_rate: 'sssnnnnn',
  ys_oc_table: 'sssssssnn',
  ys_aoql: 'sssnns',
  ys_design: 'ssssssns',
  ys_judge: 'sssssss',
  ys_simulate: 'sssssn',
};

let module = null;
let started = false;
const waiting = [];

function answer(message) {
  const { id, fn, args, batch } = message;
  const signature = SIGNATURES[fn];
  if (!signature) {
    postMessage({ id, error: `no binding ${fn}` });
    return;
  }
  const types = Array.from(signature, (t) => (t === 's' ? 'string' : 'number'));
  const start = performance.now();
  let result;
  try {
    const call = (list) => JSON.parse(module.ccall(fn, 'string', types, list));
    result = batch ? args.map(call) : call(args);
  } catch (error) {
    module = null;
    postMessage({ id, fatal: String(error && error.message ? error.message : error) });
    return;
  }
  postMessage({ id, result, ms: performance.now() - start });
}

// The first message is {init: WebAssembly.Module or null}: the page's
// compilation of the module, or none, and then this worker compiles it.
function start(compiled) {
  started = true;
  const options = compiled ? {
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(compiled, imports).then((instance) => receive(instance));
      return {};
    },
  } : {};
  createYieldsim(options).then((instance) => {
    module = instance;
    postMessage({ ready: true });
    while (waiting.length) answer(waiting.shift());
  });
}

onmessage = (event) => {
  if (!started && 'init' in event.data) start(event.data.init);
  else if (module) answer(event.data);
  else waiting.push(event.data);
};
