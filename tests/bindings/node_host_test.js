'use strict';
// The npm package's prebuilt addon in a Node host, as a user meets it:
// scripts/check-release installs the package with npm into a fresh folder and
// runs this there, with Linux's node on an X display, and with the real
// Windows node.exe under Wine. The host binds to a real window of a stand-in
// game (a process of its own, named by TARSEL_GAME_WINDOW: the X window of
// tests/support/game_window.c, or the Win32 one of tests/windows/game_window.c)
// and follows it through a boss sequence, a speech window, a screenshot and a
// close() called inside a listener; then the program must end on its own.
// Prints "node-host: ok" at the end.
//   node node_host_test.js   (in the folder where tarsel is installed)
// Environment: TARSEL_GAME_WINDOW, TARSEL_TEST_MODEL (the colour model).
const assert = require('node:assert');
const path = require('node:path');

const tarsel = require('tarsel');
// Copied beside this file by scripts/check-release.
const { GameWindow, recorder, sleep, waitUntil } = require('./game_window.js');

const BLUE = '2040C0'; // class 0 of the colour model
const RED = 'D02020'; // class 1, the boss scene
const model = process.env.TARSEL_TEST_MODEL;
const say = (line) => console.log(`node-host: ${line}`);

const isJpeg = (bytes) => bytes.length > 100 && bytes[0] === 0xff && bytes[1] === 0xd8;

async function main() {
  // The prebuild for this platform, not an addon built here.
  const expected = path.join(path.dirname(require.resolve('tarsel')), 'prebuilds',
    `${process.platform}-${process.arch}`, 'tarsel.node');
  assert.strictEqual(tarsel.addonPath, expected);
  say(`loaded ${path.relative(process.cwd(), tarsel.addonPath)}`);
  const window = await GameWindow.open();
  say(`bound to the window ${window.id}`);

  // A boss sequence: ordinary frames, then the window turns red.
  const service = new tarsel.TarselService(window.id);
  const record = recorder(service);
  await window.paint(BLUE);
  await service.start(model, { interval: 1, history: 8, forward: 4, backward: 3 });
  assert.ok(await waitUntil(() => service.currentClassId === 0), 'an ordinary frame was kept');
  assert.ok(service.running && service.windowValid && service.windowForeground);
  await sleep(2500);
  assert.strictEqual(record.batches.length, 0, 'no batch in the ordinary scene');
  await window.paint(RED);
  // The forward batch, then at least one backward batch; then no more once
  // the backward windows have passed (their count is the configuration's).
  assert.ok(await waitUntil(() => record.batches.length >= 2), 'the boss batches arrived');
  let count = record.batches.length;
  for (;;) {
    await sleep(3000);
    if (record.batches.length === count) break;
    count = record.batches.length;
  }
  const [forward, ...backward] = record.batches;
  assert.strictEqual(forward.classId, 1);
  const classes = forward.frames.map((f) => f.classId);
  assert.ok(classes.length >= 2 && classes.at(-1) === 1 && classes[0] === 0, `forward classes ${classes}`);
  assert.ok(backward.every((b) => b.classId === 1 && b.frames.length === 1 && b.frames[0].classId === 1));
  const frames = record.batches.flatMap((b) => b.frames);
  const times = frames.map((f) => f.timestamp);
  assert.deepStrictEqual(times, [...times].sort((a, b) => a - b));
  assert.ok(frames.every((f) => isJpeg(f.jpeg)));
  assert.ok(Math.abs(Date.now() - frames.at(-1).date.getTime()) < 60000);
  assert.strictEqual(service.bossState, tarsel.BossState.WAITING_RESPONSE);
  service.resetBossState();
  assert.strictEqual(service.bossState, tarsel.BossState.IDLE);
  say(`a boss sequence: ${record.batches.length} batches (forward classes ${classes.join(',')})`);

  // A speech window while the boss scene goes on.
  service.speechStarted();
  await sleep(2200);
  service.speechStopped('你好');
  assert.ok(await waitUntil(() => service.pendingFrames().length >= 2, 15000), 'the speech frames');
  const pending = service.pendingFrames();
  assert.ok(pending.every((f) => f.classId === 1 && isJpeg(f.jpeg)));
  say(`a speech window: ${pending.length} frames`);

  const shot = await service.screenshot();
  assert.ok(isJpeg(shot));
  assert.ok((await service.screenshot(64)).length < shot.length);
  await service.stop();
  assert.ok(!service.running);
  service.close();
  assert.throws(() => service.bossState, tarsel.TarselError);
  say(`a screenshot of ${shot.length} bytes; stopped and closed`);

  // close() inside a frames listener: one call, then nothing more.
  const other = new tarsel.TarselService(window.id);
  let calls = 0;
  other.on('frames', () => {
    calls += 1;
    other.close();
  });
  await other.start(model, { interval: 1, history: 4, forward: 2, backward: 2 });
  assert.ok(await waitUntil(() => calls === 1), 'a frames listener ran');
  await sleep(2500);
  assert.strictEqual(calls, 1);
  assert.ok(other.closed);
  say('close() inside a frames listener');

  const errors = record.lines.filter(({ level }) => level === tarsel.LogLevel.ERROR).map(({ line }) => line);
  if (errors.length > 0) say(`the library's error lines (the configuration fetch has no server here): ${errors.join(' | ')}`);
  window.close();
  // Nothing keeps the program alive now: it must end on its own.
  process.on('exit', (code) => {
    if (code === 0) say('ok');
  });
}

main().catch((error) => {
  console.error(`node-host: ${error.stack || error}`);
  process.exit(1);
});
