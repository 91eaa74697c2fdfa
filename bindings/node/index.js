'use strict';
// tarsel for Node.js and Electron: scene monitoring of a game window.
// Events run on the JavaScript thread. A listener that throws is reported
// on 'log' (level 3) and never reaches the library.
const { EventEmitter } = require('events');
const fs = require('fs');
const path = require('path');
const { prebuildPath } = require('./prebuild');

const API_VERSION = 1;

// The addon: the one named by TARSEL_NODE_ADDON (the tests' build), else one
// built here from source (build/Release, where no prebuild fitted), else the
// prebuilt one for this platform (prebuilds/<platform>-<arch>; where it does
// not fit, its load error says why).
function loadAddon() {
  const named = process.env.TARSEL_NODE_ADDON ? path.resolve(process.env.TARSEL_NODE_ADDON) : null;
  const candidates = [named, path.join(__dirname, 'build', 'Release', 'tarsel.node')]
    .filter((file) => file && fs.existsSync(file));
  const prebuild = prebuildPath();
  if (prebuild) candidates.push(prebuild);
  if (named && !candidates.includes(named)) {
    throw new Error(`TARSEL_NODE_ADDON names ${process.env.TARSEL_NODE_ADDON}, which does not exist`);
  }
  if (candidates.length === 0) {
    throw new Error(`tarsel: no addon for ${process.platform}-${process.arch}: no prebuilt one fits, and none ` +
      'was built (npm install builds one with cmake-js against an installed tarsel)');
  }
  const failures = [];
  for (const file of candidates) {
    try {
      return { addon: require(file), file };
    } catch (error) {
      failures.push(`${file}: ${error.message}`);
    }
  }
  throw new Error(`tarsel: the addon did not load:\n  ${failures.join('\n  ')}`);
}

const { addon, file: addonPath } = loadAddon();
if (addon.apiVersion() !== API_VERSION) {
  throw new Error(`the tarsel library has C API version ${addon.apiVersion()}; this package knows ${API_VERSION}`);
}

const BossState = Object.freeze({ IDLE: 0, SENDING: 1, WAITING_RESPONSE: 2 });
// DEBUG lines arrive only when the environment had TARSEL_LOG_LEVEL=debug as
// the library wrote its first line.
const LogLevel = Object.freeze({ DEBUG: 0, INFO: 1, WARN: 2, ERROR: 3 });

class TarselError extends Error {
  constructor(code, message) {
    super(message);
    this.name = 'TarselError';
    this.code = code;
  }
}

function asTarselError(error) {
  return error instanceof TarselError ? error : new TarselError(error.code ?? -1, error.message);
}

class Frame {
  constructor(record) {
    this.classId = record.classId;
    /** Milliseconds since 1970-01-01 UTC. */
    this.timestamp = record.timestamp;
    this.base64 = record.base64;
    this._jpeg = undefined;
  }

  get date() {
    return new Date(this.timestamp);
  }

  /** The JPEG's bytes, decoded once. */
  get jpeg() {
    if (this._jpeg === undefined) this._jpeg = Buffer.from(this.base64, 'base64');
    return this._jpeg;
  }
}

// The log is the process's: every open service emits each line.
const openServices = new Set();
addon.setLogDispatcher((level, line) => {
  for (const reference of openServices) {
    const service = reference.deref();
    if (service === undefined) {
      openServices.delete(reference);
      continue;
    }
    try {
      service.emit('log', level, line);
    } catch {
      // A log listener's failure has nowhere left to go.
    }
  }
});

// Services still open when the process exits (process.exit included) are
// closed first, so no worker of the library runs on into the exit.
process.once('exit', () => {
  for (const reference of openServices) reference.deref()?.close();
  addon.end();
});

class TarselService extends EventEmitter {
  /** @param {number|bigint} [window] an X window id or an HWND */
  constructor(window) {
    super();
    this._native = new addon.NativeService();
    this._native.setTarget(this);
    this._reference = new WeakRef(this);
    this._settings = {};
    this._lastCall = Promise.resolve();
    openServices.add(this._reference);
    if (window !== undefined) this.bind(window);
  }

  bind(window) {
    if (!this._call('bind', BigInt(window))) throw new TarselError(-1, `window ${window} cannot be bound`);
  }

  /** Loads the model and starts monitoring; rejects when refused. */
  async start(model, { interval = 5, history = 15, forward = 5, backward = 5 } = {}) {
    try {
      await this._queue('start', String(model), interval | 0, history | 0, forward | 0, backward | 0);
    } catch (error) {
      throw asTarselError(error);
    }
    Object.assign(this._settings, { captureInterval: interval, forwardWindows: forward, backwardWindows: backward });
  }

  /** Stops monitoring; resolves once the worker has ended. */
  async stop() {
    try {
      await this._queue('stop');
    } catch (error) {
      throw asTarselError(error);
    }
  }

  /** Stops monitoring and releases the window; resolves once done, or once closed meanwhile. */
  async shutdown() {
    if (this._native === null) throw new TarselError(-1, 'the service is closed');
    try {
      await this._queue('shutdown');
    } catch (error) {
      // A close() after the call has shut the service down too.
      if (!this.closed) throw asTarselError(error);
    }
  }

  /** Destroys the service; safe twice and from inside a listener. */
  close() {
    if (this._native === null) return;
    openServices.delete(this._reference);
    this._native.close();
    this._native = null;
  }

  get closed() {
    return this._native === null;
  }

  /** One JPEG of the window now, bounded to maxSize on its longer side (0: full size). */
  async screenshot(maxSize = 0) {
    try {
      return Buffer.from(await this._queue('screenshot', maxSize | 0), 'base64');
    } catch (error) {
      throw asTarselError(error);
    }
  }

  speechStarted() {
    this._call('speechStarted');
  }

  speechStopped(text = '') {
    this._call('speechStopped', String(text));
  }

  /** The frames collected around the last speech, oldest first. */
  pendingFrames() {
    return JSON.parse(this._call('pendingFrames')).map((record) => new Frame(record));
  }

  resetBossState() {
    this._call('resetBossState');
  }

  get bossState() { return this._state().bossState; }
  get running() { return this._state().running; }
  get currentClassId() { return this._state().currentClassId; }
  get frameCount() { return this._state().frameCount; }
  get windowValid() { return this._state().windowValid; }
  get windowForeground() { return this._state().windowForeground; }

  /** Seconds between captures (reads back the last value set here). */
  get captureInterval() { return this._settings.captureInterval; }
  set captureInterval(value) { this._call('setCaptureInterval', value | 0); this._settings.captureInterval = value; }
  get forwardWindows() { return this._settings.forwardWindows; }
  set forwardWindows(value) { this._call('setForwardWindows', value | 0); this._settings.forwardWindows = value; }
  get backwardWindows() { return this._settings.backwardWindows; }
  set backwardWindows(value) { this._call('setBackwardWindows', value | 0); this._settings.backwardWindows = value; }

  // Called by the addon on the JavaScript thread.
  _dispatchFrames(classId, records) {
    if (this._native === null) return;
    try {
      this.emit('frames', classId, records.map((record) => new Frame(record)));
    } catch (error) {
      try {
        this.emit('log', 3, `[tarsel] a frames listener threw ${error?.name}: ${error?.message}`);
      } catch {
        // As above.
      }
    }
  }

  // Start, stop, shutdown and screenshot run in the order they were made, each
  // once the one before it has settled: on libuv's pool they would otherwise
  // race for the service, and the threads waiting would starve the pool's
  // other work. A call on a service closed meanwhile rejects.
  _queue(name, ...args) {
    const call = this._lastCall.then(() => this._call(name, ...args));
    this._lastCall = call.catch(() => {});
    return call;
  }

  _state() {
    return this._call('state');
  }

  _call(name, ...args) {
    if (this._native === null) throw new TarselError(-1, 'the service is closed');
    return this._native[name](...args);
  }
}

module.exports = { TarselService, TarselError, Frame, BossState, LogLevel, apiVersion: addon.apiVersion, addonPath };
