// A pool of Web Workers (worker.js), each with its own instance of the
// module. Tasks wait in one queue and go to the first idle worker, the lowest
// priority number first and, among equals, in the order they came. A task
// belongs to a group ("curve", "table", ...): dropping a group takes its
// waiting tasks out of the queue at once, and cancelling it also stops the
// workers busy with it and starts fresh ones in their place.

// Rejects a task that was dropped or cancelled before it ended.
export class StaleTask extends Error {
  constructor() {
    super('stale');
    this.name = 'StaleTask';
  }
}

export class Pool {
  // `size` workers of the script at `url`, started at once, each given the
  // compiled module that `compiled` resolves to (or null: it compiles its own).
  constructor(url, size, compiled = Promise.resolve(null)) {
    this.url = url;
    this.compiled = compiled;
    this.slots = [];
    this.queue = [];
    this.nextId = 1;
    for (let i = 0; i < size; i++) this.slots.push(this.spawn());
  }

  get size() {
    return this.slots.length;
  }

  spawn() {
    const slot = { worker: new Worker(this.url), ready: false, task: null };
    this.compiled.then((module) => slot.worker.postMessage({ init: module }));
    slot.worker.onmessage = (event) => this.receive(slot, event.data);
    slot.worker.onerror = (event) => {
      event.preventDefault();
      this.replace(slot, new Error(`worker failed: ${event.message || 'unknown error'}`));
    };
    return slot;
  }

  // Runs fn(...args) in a worker; resolves to {result, ms}. With `batch`,
  // args is a list of argument lists, run one after another in one worker,
  // and result the list of their results.
  run(fn, args, { group = '', priority = 0, batch = false } = {}) {
    return new Promise((resolve, reject) => {
      this.queue.push({ id: this.nextId++, fn, args, batch, group, priority, resolve, reject });
      this.pump();
    });
  }

  // Takes the waiting tasks of `group` out of the queue; those running end
  // as they will, and their callers ignore them.
  drop(group) {
    const kept = [];
    for (const task of this.queue) {
      if (task.group === group) task.reject(new StaleTask());
      else kept.push(task);
    }
    this.queue = kept;
  }

  // Drops `group` and stops the workers running its tasks, starting a fresh
  // worker for each.
  cancel(group) {
    this.drop(group);
    for (const slot of [...this.slots]) {
      if (slot.task && slot.task.group === group) this.replace(slot, new StaleTask());
    }
  }

  // Ends every worker for good.
  close() {
    for (const slot of this.slots) slot.worker.terminate();
    for (const task of this.queue) task.reject(new StaleTask());
    this.slots = [];
    this.queue = [];
  }

  replace(slot, reason) {
    slot.worker.terminate();
    const task = slot.task;
    slot.task = null;
    const index = this.slots.indexOf(slot);
    if (index >= 0) this.slots[index] = this.spawn();
    if (task) task.reject(reason);
    this.pump();
  }

  receive(slot, message) {
    if (message.ready) {
      slot.ready = true;
      this.pump();
      return;
    }
    if (message.fatal) {
      this.replace(slot, new Error(`the module failed: ${message.fatal}`));
      return;
    }
    const task = slot.task;
    slot.task = null;
    if (task && task.id === message.id) {
      if (message.error) task.reject(new Error(message.error));
      else task.resolve({ result: message.result, ms: message.ms });
    }
    this.pump();
  }

  pump() {
    for (const slot of this.slots) {
      if (!slot.ready || slot.task || this.queue.length === 0) continue;
      let best = 0;
      for (let i = 1; i < this.queue.length; i++) {
        if (this.queue[i].priority < this.queue[best].priority) best = i;
      }
      const [task] = this.queue.splice(best, 1);
      slot.task = task;
      slot.worker.postMessage({ id: task.id, fn: task.fn, args: task.args, batch: task.batch });
    }
  }
}
