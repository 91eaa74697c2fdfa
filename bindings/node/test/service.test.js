'use strict';
// The Node binding against the real library, a real window (the test game
// window, a process of its own) and the configuration server that
// with-test-display starts (interval 1, forward 3, backward 2).
const test = require('node:test');
const assert = require('node:assert');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const v8 = require('node:v8');
const vm = require('node:vm');

const tarsel = require('..');
const { GameWindow, recorder, waitUntil } = require('../../../tests/bindings/game_window.js');

const BLUE = '2040C0'; // class 0 of the colour model
const RED = 'D02020'; // class 1, the boss scene
const model = process.env.TARSEL_TEST_MODEL;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const packageDir = JSON.stringify(path.join(__dirname, '..'));

v8.setFlagsFromString('--expose-gc');
const gc = vm.runInNewContext('gc');

async function collectGarbage() {
  // A WeakRef's target survives the job that read it, and native finalisers
  // run after the collection: a few rounds, each in a job of its own.
  for (let i = 0; i < 3; i += 1) {
    await sleep(10);
    gc();
  }
}

// A service closed when its test ends, passed or failed (a running monitor
// keeps the process alive); held weakly, so that it can still be collected.
function openService(t) {
  const service = new tarsel.TarselService(window.id);
  const weak = new WeakRef(service);
  t.after(() => weak.deref()?.close());
  return service;
}

async function startInOrdinaryScene(service, window, record) {
  await window.paint(BLUE);
  await service.start(model, { interval: 1, history: 8, forward: 4, backward: 3 });
  assert.ok(await waitUntil(() => record.saw('远程配置获取成功')), 'the configuration was applied');
  assert.ok(await waitUntil(() => service.currentClassId === 0), 'an ordinary frame was kept');
}

let window;
test.before(async () => {
  window = await GameWindow.open();
});
test.after(() => window.close());

test('a boss sequence, a speech window and screenshots', async () => {
  const service = new tarsel.TarselService(window.id);
  const record = recorder(service);
  await startInOrdinaryScene(service, window, record);
  assert.ok(service.running && service.frameCount === 8 && service.windowValid && service.windowForeground);
  await sleep(3500);
  assert.strictEqual(record.batches.length, 0);

  await window.paint(RED);
  // The server's counts: forward 3, backward 2.
  assert.ok(await waitUntil(() => record.batches.length === 3));
  await sleep(2500);
  assert.strictEqual(record.batches.length, 3);
  const [forward, ...backward] = record.batches;
  assert.strictEqual(forward.classId, 1);
  assert.deepStrictEqual(forward.frames.map((f) => f.classId), [0, 0, 1]);
  assert.ok(backward.every((b) => b.classId === 1 && b.frames.length === 1));
  const frames = record.batches.flatMap((b) => b.frames);
  const times = frames.map((f) => f.timestamp);
  assert.deepStrictEqual(times, [...times].sort((a, b) => a - b));
  assert.ok(frames.every((f) => f.jpeg[0] === 0xff && f.jpeg[1] === 0xd8));
  assert.ok(Math.abs(Date.now() - frames.at(-1).date.getTime()) < 60000);
  assert.strictEqual(service.bossState, tarsel.BossState.WAITING_RESPONSE);
  service.resetBossState();
  assert.strictEqual(service.bossState, tarsel.BossState.IDLE);

  service.speechStarted();
  await sleep(2200);
  service.speechStopped('你好');
  await sleep(3500);
  const pending = service.pendingFrames();
  assert.ok(pending.length >= 2 && pending.every((f) => f.classId === 1));
  assert.strictEqual(pending[0].jpeg[0], 0xff);

  const shot = await service.screenshot();
  assert.ok(shot.length > 100 && shot[0] === 0xff && shot[1] === 0xd8);
  assert.ok((await service.screenshot(64)).length < shot.length);
  service.captureInterval = 2;
  assert.strictEqual(service.captureInterval, 2);
  await service.stop();
  assert.ok(!service.running && service.frameCount === 0);
  assert.ok(!record.lines.some(({ level }) => level === 3));
  service.close();
  service.close();
  assert.throws(() => service.bossState, tarsel.TarselError);
});

test('failures reject with the library code', async () => {
  const service = new tarsel.TarselService();
  await assert.rejects(service.screenshot(), (error) => error.code === -1 && error.message === 'Service not initialized');
  await assert.rejects(service.start(model), tarsel.TarselError); // not bound
  service.bind(window.id);
  await assert.rejects(service.start(model, { history: 1025 }), tarsel.TarselError);
  service.close();
  await assert.rejects(service.screenshot(), tarsel.TarselError);
});

test('a listener that throws is reported on log, and monitoring goes on', async () => {
  const service = new tarsel.TarselService(window.id);
  const record = recorder(service);
  let calls = 0;
  service.on('frames', () => {
    calls += 1;
    throw new RangeError('host bug');
  });
  await startInOrdinaryScene(service, window, record);
  await window.paint(RED);
  assert.ok(await waitUntil(() => calls >= 2), 'the backward frames still come');
  assert.ok(record.saw('[tarsel] a frames listener threw RangeError: host bug'));
  assert.ok(service.running);
  service.close();
});

test('close() from inside a listener', async () => {
  await window.paint(RED);
  const service = new tarsel.TarselService(window.id);
  let calls = 0;
  service.on('frames', () => {
    calls += 1;
    service.close();
  });
  await service.start(model, { interval: 1, history: 4, forward: 2, backward: 2 });
  assert.ok(await waitUntil(() => calls === 1));
  await sleep(2500);
  assert.strictEqual(calls, 1);
  assert.ok(service.closed);

  // From a log line, while a stop is under way.
  const other = new tarsel.TarselService(window.id);
  let closedOnLine = false;
  other.on('log', (level, line) => {
    if (line.includes('场景监测已停止') && !other.closed) {
      other.close();
      closedOnLine = true;
    }
  });
  await other.start(model, { interval: 1, history: 4, forward: 2, backward: 2 });
  await other.stop();
  assert.ok(await waitUntil(() => closedOnLine) && other.closed);
});

test('the process exits while the monitor runs: no hang, no crash', async () => {
  await window.paint(RED);
  const script = `
    const tarsel = require(${JSON.stringify(path.join(__dirname, '..'))});
    const service = new tarsel.TarselService(BigInt(process.argv[1]));
    service.on('frames', () => {});
    service.start(process.argv[2], { interval: 1, history: 4, forward: 2, backward: 1000 })
      .then(() => setTimeout(() => process.exit(0), 2500));
  `;
  // A closed service's last log lines are still queued when the process ends.
  const closedThenEnd = `
    const tarsel = require(${JSON.stringify(path.join(__dirname, '..'))});
    const service = new tarsel.TarselService(BigInt(process.argv[1]));
    service.on('log', () => {});
    service.close();
  `;
  for (const ending of ['exit', 'exit inside a listener', 'the end of the script']) {
    const source = {
      exit: script,
      'exit inside a listener': script.replace("service.on('frames', () => {});",
        "service.on('frames', () => process.exit(0));"),
      'the end of the script': closedThenEnd,
    }[ending];
    const result = spawnSync(process.execPath, ['-e', source, String(window.id), model],
      { encoding: 'utf8', timeout: 60000, env: process.env });
    assert.strictEqual(result.signal, null, `${ending}: ended by ${result.signal}`);
    assert.strictEqual(result.status, 0, `${ending}: ${result.stderr}`);
    // A monitor that ran was stopped on the way out.
    if (ending !== 'the end of the script') assert.ok(result.stdout.includes('场景监测已停止'), ending);
  }
});

// The program ends on its own right after a listener closed the service,
// while the library may still be finishing that destruction on its worker
// (whose last lines enter the log callback).
test('close() inside a frames listener, then the program ends on its own', async () => {
  await window.paint(RED);
  const source = `
    const tarsel = require(${packageDir});
    const service = new tarsel.TarselService(BigInt(process.argv[1]));
    if (process.argv[3] === 'log') service.on('log', () => {});
    service.on('frames', () => service.close());
    service.start(process.argv[2], { interval: 0, history: 4, forward: 2, backward: 2 });
  `;
  for (const log of ['log', 'no-log']) {
    for (let run = 0; run < 4; run += 1) {
      const result = spawnSync(process.execPath, ['-e', source, String(window.id), model, log],
        { encoding: 'utf8', timeout: 30000, env: process.env });
      const what = `${log}, run ${run}`;
      assert.strictEqual(result.signal, null, `${what}: ended by ${result.signal}`);
      assert.strictEqual(result.status, 0, `${what}: ${result.stderr}`);
      // The destruction finished before the end (the library prints its own
      // lines on stdout too).
      assert.ok(result.stdout.includes('TarselService instance destroyed'), what);
    }
  }
});

test('a running service nothing refers to is kept; a stopped one is collected', async (t) => {
  const options = { interval: 1, history: 8, forward: 4, backward: 3 };
  // Started, then only its listeners refer to it.
  const [running, record] = await (async () => {
    const service = openService(t);
    const record = recorder(service);
    await startInOrdinaryScene(service, window, record);
    return [new WeakRef(service), record];
  })();
  await collectGarbage();
  assert.ok(running.deref() !== undefined, 'the running service was collected');
  await window.paint(RED);
  assert.ok(await waitUntil(() => record.batches.length >= 1), 'a batch after the boss switch');
  running.deref().close();

  // Ended each way, then unreferenced: nothing keeps it.
  for (const ending of ['stop', 'shutdown', 'close']) {
    const stopped = await (async () => {
      const service = openService(t);
      service.on('frames', () => {});
      await service.start(model, options);
      await service[ending]();
      return new WeakRef(service);
    })();
    await collectGarbage();
    assert.strictEqual(stopped.deref(), undefined, `${ending}: the service was kept`);
  }
});

test('lifecycle calls run one at a time, in the order they were made', async (t) => {
  const service = openService(t);
  const options = { interval: 1, history: 4, forward: 2, backward: 2 };
  const calls = {
    start: () => service.start(model, options),
    stop: () => service.stop(),
    shutdown: () => service.shutdown(),
  };
  const sequences = [['start', 'stop'], ['start', 'stop', 'start'], ['start', 'stop', 'start', 'stop'],
    ['start', 'shutdown']];
  for (const sequence of sequences) {
    for (let round = 0; round < 50; round += 1) {
      const results = await Promise.allSettled(sequence.map((name) => calls[name]()));
      const what = `${sequence.join(', ')} (round ${round})`;
      assert.deepStrictEqual(results.map(({ status }) => status), sequence.map(() => 'fulfilled'), what);
      assert.strictEqual(service.running, sequence.at(-1) === 'start', what);
      await service.stop();
      service.bind(window.id); // again after a shutdown
    }
  }

  // Calls waiting their turn hold no thread of libuv's pool: its other work
  // goes on (one stat) while the first call runs.
  const settled = [];
  const screenshots = Array.from({ length: 8 }, (_, i) => service.screenshot(64).then(() => settled.push(i)));
  const settledBeforeStat = await new Promise((resolve) => fs.stat(__filename, () => resolve(settled.length)));
  await Promise.all(screenshots);
  assert.deepStrictEqual(settled, [0, 1, 2, 3, 4, 5, 6, 7]);
  assert.ok(settledBeforeStat <= 1, `the stat waited for ${settledBeforeStat} screenshots`);

  // Calls still waiting when the service is closed: rejected, a shutdown resolved.
  const waiting = [service.start(model, options), service.shutdown()];
  service.close();
  await assert.rejects(waiting[0], tarsel.TarselError);
  await waiting[1];
});

test('log lines reach every environment: a worker that loaded the addon first, and the main thread', async () => {
  // A process of its own, so that the worker is the first to load the addon.
  const source = `
    const { Worker } = require('node:worker_threads');
    const { once } = require('node:events');
    const [window, model] = process.argv.slice(1);
    const stopped = (lines) => lines.some((line) => line.includes('场景监测已停止'));
    const worker = new Worker(\`
      const { parentPort, workerData } = require('node:worker_threads');
      const tarsel = require(workerData.packageDir);
      const service = new tarsel.TarselService(BigInt(workerData.window));
      service.on('log', (level, line) => parentPort.postMessage(line));
      parentPort.on('message', () => parentPort.close());
      parentPort.postMessage('ready');
    \`, { eval: true, workerData: { packageDir: ${packageDir}, window } });
    const workerLines = [];
    worker.on('message', (line) => workerLines.push(line));
    once(worker, 'message').then(async () => {
      const tarsel = require(${packageDir});
      const service = new tarsel.TarselService(BigInt(window));
      let lines = [];
      service.on('log', (level, line) => lines.push(line));
      // Whether each listed environment saw the stop's line.
      const startAndStop = async (environments) => {
        lines = [];
        await service.start(model, { interval: 1, history: 4, forward: 2, backward: 2 });
        await service.stop();
        for (let i = 0; i < 100 && !environments().every(stopped); i += 1) {
          await new Promise((resolve) => setTimeout(resolve, 50));
        }
        return environments().map(stopped);
      };
      const during = await startAndStop(() => [lines, workerLines]);
      worker.postMessage('end');
      await once(worker, 'exit');
      const after = await startAndStop(() => [lines]);
      console.log('seen ' + JSON.stringify({ during, after }));
      service.close();
    });
  `;
  const result = spawnSync(process.execPath, ['-e', source, String(window.id), model],
    { encoding: 'utf8', timeout: 60000, env: process.env });
  assert.strictEqual(result.status, 0, result.stderr);
  // The library prints its own lines on stdout too.
  const seen = JSON.parse(result.stdout.split('\n').find((line) => line.startsWith('seen ')).slice(5));
  // [main thread, worker] while the worker lives; [main thread] after it.
  assert.deepStrictEqual(seen, { during: [true, true], after: [true] });
});
