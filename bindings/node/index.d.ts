// tarsel for Node.js and Electron.
import { EventEmitter } from 'events';

export declare const BossState: Readonly<{ IDLE: 0; SENDING: 1; WAITING_RESPONSE: 2 }>;

/**
 * The levels of 'log'. DEBUG (each capture's steps, each pass's class and
 * score) arrives only when the environment had TARSEL_LOG_LEVEL=debug as the
 * library wrote its first line; INFO and above always.
 */
export declare const LogLevel: Readonly<{ DEBUG: 0; INFO: 1; WARN: 2; ERROR: 3 }>;

/** A failed operation: code is the library's (negative). */
export declare class TarselError extends Error {
  readonly code: number;
}

/** One kept frame. */
export declare class Frame {
  readonly classId: number;
  /** Milliseconds since 1970-01-01 UTC. */
  readonly timestamp: number;
  readonly base64: string;
  readonly date: Date;
  /** The JPEG's bytes, decoded once. */
  readonly jpeg: Buffer;
}

export interface StartOptions {
  /** Seconds between captures (default 5). */
  interval?: number;
  /** Frames the history holds, 1 to 1024 (default 15). */
  history?: number;
  /** Frames sent before a switch into the boss scene (default 5). */
  forward?: number;
  /** Frames sent after it (default 5). */
  backward?: number;
}

/**
 * One monitoring service bound to a game window (an X window id or an HWND).
 * Events run on the JavaScript thread; a listener that throws is reported on
 * 'log' at level 3. A running monitor keeps the process alive and the service
 * uncollected, listeners being enough, until it is stopped or closed; a
 * stopped service nothing refers to is collected.
 */
export declare class TarselService extends EventEmitter {
  constructor(window?: number | bigint);
  bind(window: number | bigint): void;
  /**
   * start, stop, shutdown and screenshot run in the order they were called,
   * each once the one before it has settled. A call still waiting when the
   * service is closed rejects.
   */
  start(model: string, options?: StartOptions): Promise<void>;
  /** Resolves once the worker has ended. */
  stop(): Promise<void>;
  /** Stops monitoring and releases the window; resolves also when closed meanwhile. */
  shutdown(): Promise<void>;
  /** Destroys the service; safe twice and from inside a listener. */
  close(): void;
  readonly closed: boolean;
  /** One JPEG of the window now, bounded to maxSize on its longer side (0: full size). */
  screenshot(maxSize?: number): Promise<Buffer>;
  speechStarted(): void;
  speechStopped(text?: string): void;
  /** The frames collected around the last speech, oldest first. */
  pendingFrames(): Frame[];
  resetBossState(): void;
  readonly bossState: 0 | 1 | 2;
  readonly running: boolean;
  /** The class of the latest kept frame; -1 before the first. */
  readonly currentClassId: number;
  /** History slots: the history size while monitoring runs, else 0. */
  readonly frameCount: number;
  readonly windowValid: boolean;
  readonly windowForeground: boolean;
  /** Read back as last set here. */
  captureInterval: number | undefined;
  forwardWindows: number | undefined;
  backwardWindows: number | undefined;

  /** Batches around a switch into the boss scene, oldest first. */
  on(event: 'frames', listener: (classId: number, frames: Frame[]) => void): this;
  /**
   * The library's log lines (LogLevel: 1 INFO, 2 WARN, 3 ERROR; 0 DEBUG only
   * with TARSEL_LOG_LEVEL=debug); the process's, emitted by every open service.
   */
  on(event: 'log', listener: (level: 0 | 1 | 2 | 3, line: string) => void): this;
}

export declare function apiVersion(): number;
/** The file the addon was loaded from: a prebuilt one, or one built from source. */
export declare const addonPath: string;
