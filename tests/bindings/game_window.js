'use strict';
// What the Node tests drive a stand-in game with: the window process of
// tests/support/game_window.c (X) or tests/windows/game_window.c (Win32),
// named by TARSEL_GAME_WINDOW, which prints its window id and then obeys
// "paint RRGGBB" and "quit", answering "ok" once the window shows it; and a
// recorder of what a service delivers.
const { spawn } = require('node:child_process');
const readline = require('node:readline');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function waitUntil(condition, timeoutMs = 30000) {
  const end = Date.now() + timeoutMs;
  while (!condition()) {
    if (Date.now() > end) return false;
    await sleep(50);
  }
  return true;
}

class GameWindow {
  static async open() {
    const window = new GameWindow();
    window.id = BigInt(await window._line());
    return window;
  }

  constructor() {
    this.process = spawn(process.env.TARSEL_GAME_WINDOW, [], { stdio: ['pipe', 'pipe', 'inherit'] });
    this.lines = readline.createInterface({ input: this.process.stdout })[Symbol.asyncIterator]();
  }

  async _line() {
    return (await this.lines.next()).value;
  }

  async send(command) {
    this.process.stdin.write(command + '\n');
    await this._line(); // "ok": the window shows it
  }

  paint(rgb) {
    return this.send('paint ' + rgb);
  }

  close() {
    this.process.stdin.end('quit\n');
  }
}

function recorder(service) {
  const record = { batches: [], lines: [] };
  service.on('frames', (classId, frames) => record.batches.push({ classId, frames }));
  service.on('log', (level, line) => record.lines.push({ level, line }));
  record.saw = (text) => record.lines.some(({ line }) => line.includes(text));
  return record;
}

module.exports = { GameWindow, recorder, sleep, waitUntil };
