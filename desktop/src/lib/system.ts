// What the pages need of the webview beyond drawing and the gateway:
// notification permission, wake lock, downloads and file or folder choice.
// Every helper catches its facility's failures and never throws.
import { isInShell } from '../shell/in-shell';

export function notificationSupported(): boolean {
  return typeof window !== 'undefined' && 'Notification' in window;
}

/** Resolves whether notification permission is held, asking the user when undecided. */
export async function ensureNotificationPermission(): Promise<boolean> {
  if (!notificationSupported()) return false;
  try {
    if (Notification.permission === 'granted') return true;
    if (Notification.permission === 'denied') return false;
    return (await Notification.requestPermission()) === 'granted';
  } catch {
    return false;
  }
}

/** Puts `text` on the clipboard; resolves whether that worked. */
export async function copyText(text: string): Promise<boolean> {
  try {
    if (!navigator.clipboard?.writeText) return false;
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}

/**
 * The shell cannot open a system address for the page, so the address of the
 * notification settings is put on the clipboard for the user to paste.
 */
export async function openNotificationSettings(): Promise<'copied' | 'unsupported'> {
  return (await copyText('ms-settings:notifications')) ? 'copied' : 'unsupported';
}

export function autostartSupported(): boolean {
  return isInShell();
}

/** There is no start-at-login registration: nothing changes. */
export async function setAutostart(_on: boolean): Promise<boolean> {
  return false;
}

export function traySupported(): boolean {
  return isInShell();
}

export function shortcutSupported(): { global: boolean } {
  return { global: isInShell() };
}

// ---------------------------------------------------------------- wake lock

interface WakeLockHandle {
  readonly released?: boolean;
  release(): Promise<void>;
  addEventListener?(type: 'release', listener: () => void): void;
}
interface WakeLockApi {
  request(type: 'screen'): Promise<WakeLockHandle>;
}

let wakeHandle: WakeLockHandle | null = null;

function wakeLockApi(): WakeLockApi | null {
  if (typeof navigator === 'undefined') return null;
  const api = (navigator as unknown as { wakeLock?: WakeLockApi }).wakeLock;
  return api && typeof api.request === 'function' ? api : null;
}

export function wakeLockSupported(): boolean {
  return wakeLockApi() !== null;
}

// Calls run one after another, so that a second call made while a request is
// still pending neither asks for a second lock nor leaves one held after "off".
let wakeQueue: Promise<unknown> = Promise.resolve();

/** Keeps the screen awake (or lets it sleep). Resolves whether that worked. */
export function setKeepAwake(on: boolean): Promise<boolean> {
  const run = wakeQueue.then(() => applyKeepAwake(on));
  wakeQueue = run;
  return run;
}

async function applyKeepAwake(on: boolean): Promise<boolean> {
  const api = wakeLockApi();
  if (!api) return false;
  try {
    if (on) {
      // The webview drops the lock by itself when the page is hidden; a
      // released handle is stale and a new lock must be asked for.
      if (wakeHandle && !wakeHandle.released) return true;
      const handle = await api.request('screen');
      wakeHandle = handle;
      handle.addEventListener?.('release', () => {
        if (wakeHandle === handle) wakeHandle = null;
      });
      return true;
    }
    const held = wakeHandle;
    wakeHandle = null;
    if (held && !held.released) await held.release();
    return true;
  } catch {
    return false;
  }
}

// -------------------------------------------------------------------- files

/** Offers `content` as a file download named `name`. */
export function downloadText(name: string, content: string, type = 'application/json'): void {
  try {
    const blob = new Blob([content], { type: type + ';charset=utf-8' });
    const url = URL.createObjectURL(blob);
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    a.style.display = 'none';
    document.body.appendChild(a);
    a.click();
    a.remove();
    URL.revokeObjectURL(url);
  } catch {
    // nothing to offer when the webview cannot make the file
  }
}

/** Decodes a text file: UTF-8, or UTF-16 when it starts with a UTF-16 byte-order mark. */
export function decodeText(bytes: Uint8Array): string {
  let encoding = 'utf-8';
  if (bytes[0] === 0xff && bytes[1] === 0xfe) encoding = 'utf-16le';
  else if (bytes[0] === 0xfe && bytes[1] === 0xff) encoding = 'utf-16be';
  // TextDecoder drops a leading byte-order mark by itself.
  return new TextDecoder(encoding).decode(bytes);
}

async function readFileBytes(file: Blob): Promise<Uint8Array> {
  if (typeof file.arrayBuffer === 'function') return new Uint8Array(await file.arrayBuffer());
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(new Uint8Array(reader.result as ArrayBuffer));
    reader.onerror = () => reject(reader.error);
    reader.readAsArrayBuffer(file);
  });
}

/**
 * Lets the user choose one file. Resolves it, or null when none was chosen or
 * the chooser was cancelled (where the webview reports the cancel; elsewhere
 * a cancel leaves the promise pending).
 */
function chooseFile(accept: string): Promise<File | null> {
  return new Promise((resolve) => {
    let input: HTMLInputElement;
    try {
      input = document.createElement('input');
      input.type = 'file';
      input.accept = accept;
    } catch {
      resolve(null);
      return;
    }
    input.addEventListener('cancel', () => resolve(null));
    input.addEventListener('change', () => resolve(input.files?.[0] ?? null));
    try {
      input.click();
    } catch {
      resolve(null);
    }
  });
}

/**
 * Lets the user choose one text file. Resolves its name and text, or null when
 * no file was chosen, the read failed, or the chooser was cancelled.
 */
export async function pickTextFile(accept: string): Promise<{ name: string; text: string } | null> {
  const file = await chooseFile(accept);
  if (!file) return null;
  try {
    return { name: file.name, text: decodeText(await readFileBytes(file)) };
  } catch {
    return null;
  }
}

/** Reads a file whole as a data address: "data:", its media type and its Base64 content. */
export function readDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

/** Lets the user choose one file and reads it as a data address; null when none was chosen or the read failed. */
export async function pickDataUrl(accept: string): Promise<string | null> {
  const file = await chooseFile(accept);
  if (!file) return null;
  try {
    return await readDataUrl(file);
  } catch {
    return null;
  }
}

type DirectoryPicker = () => Promise<{ name: string }>;

function directoryPicker(): DirectoryPicker | null {
  const picker = (window as unknown as { showDirectoryPicker?: DirectoryPicker }).showDirectoryPicker;
  return typeof picker === 'function' ? picker : null;
}

/** Whether the webview offers a folder chooser (`pickDirectory` otherwise always gives null). */
export function directoryPickerSupported(): boolean {
  return directoryPicker() !== null;
}

/** Lets the user choose a directory; resolves its bare name, or null. */
export async function pickDirectory(): Promise<string | null> {
  const picker = directoryPicker();
  if (!picker) return null;
  try {
    const handle = await picker.call(window);
    return handle?.name ?? null;
  } catch {
    return null;
  }
}
