import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

let inShell = false;
vi.mock('../shell/in-shell', () => ({ isInShell: () => inShell }));

import {
  autostartSupported,
  decodeText,
  downloadText,
  ensureNotificationPermission,
  openNotificationSettings,
  pickDirectory,
  pickDataUrl,
  pickTextFile,
  setAutostart,
  setKeepAwake,
  shortcutSupported,
  traySupported,
} from './system';

const nav = navigator as any;

afterEach(() => {
  vi.restoreAllMocks();
  delete nav.wakeLock;
  delete (window as any).Notification;
  delete (window as any).showDirectoryPicker;
  inShell = false;
});

describe('shell-only facilities', () => {
  it('follow the in-shell test, and start at login never registers', async () => {
    expect([autostartSupported(), traySupported(), shortcutSupported()]).toEqual([false, false, { global: false }]);
    inShell = true;
    expect([autostartSupported(), traySupported(), shortcutSupported()]).toEqual([true, true, { global: true }]);
    await expect(setAutostart(true)).resolves.toBe(false);
  });
});

describe('notifications', () => {
  it.each([
    ['granted', undefined, true],
    ['denied', undefined, false],
    ['default', 'granted', true],
    ['default', 'denied', false],
  ])('permission %s, answer %s gives %s', async (permission, answer, want) => {
    const requestPermission = vi.fn(async () => answer);
    (window as any).Notification = { permission, requestPermission };
    await expect(ensureNotificationPermission()).resolves.toBe(want);
    expect(requestPermission).toHaveBeenCalledTimes(answer ? 1 : 0);
  });

  it('without the facility, or when asking fails, gives false', async () => {
    await expect(ensureNotificationPermission()).resolves.toBe(false);
    (window as any).Notification = { permission: 'default', requestPermission: () => Promise.reject(new Error('x')) };
    await expect(ensureNotificationPermission()).resolves.toBe(false);
  });

  it('the settings address is copied, or reported unsupported when the clipboard refuses', async () => {
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    await expect(openNotificationSettings()).resolves.toBe('copied');
    expect(writeText).toHaveBeenCalledWith('ms-settings:notifications');
    writeText.mockRejectedValueOnce(new Error('denied'));
    await expect(openNotificationSettings()).resolves.toBe('unsupported');
  });
});

describe('setKeepAwake', () => {
  class Sentinel extends EventTarget {
    released = false;
    async release() {
      this.released = true;
      this.dispatchEvent(new Event('release'));
    }
  }
  let request: ReturnType<typeof vi.fn>;
  let sentinels: Sentinel[];
  beforeEach(async () => {
    sentinels = [];
    request = vi.fn(async () => {
      const s = new Sentinel();
      sentinels.push(s);
      return s;
    });
    nav.wakeLock = { request };
    await setKeepAwake(false); // forget a handle from an earlier test
    request.mockClear();
  });

  it('two requests to stay awake ask once; letting go releases', async () => {
    await expect(setKeepAwake(true)).resolves.toBe(true);
    await expect(setKeepAwake(true)).resolves.toBe(true);
    expect(request).toHaveBeenCalledTimes(1);
    await expect(setKeepAwake(false)).resolves.toBe(true);
    expect(sentinels[0].released).toBe(true);
    await expect(setKeepAwake(false)).resolves.toBe(true);
  });

  it('calls made while a request is pending ask once, and a quick "off" leaves no lock held', async () => {
    const [a, b, off] = [setKeepAwake(true), setKeepAwake(true), setKeepAwake(false)];
    await expect(Promise.all([a, b, off])).resolves.toEqual([true, true, true]);
    expect(request).toHaveBeenCalledTimes(1);
    expect(sentinels[0].released).toBe(true);
  });

  it('asks again after the system released the lock by itself', async () => {
    await setKeepAwake(true);
    await sentinels[0].release(); // e.g. the page was hidden
    await expect(setKeepAwake(true)).resolves.toBe(true);
    expect(request).toHaveBeenCalledTimes(2);
  });

  it('a refused request gives false; no facility gives false', async () => {
    request.mockRejectedValueOnce(new Error('NotAllowed'));
    await expect(setKeepAwake(true)).resolves.toBe(false);
    delete nav.wakeLock;
    await expect(setKeepAwake(true)).resolves.toBe(false);
  });
});

describe('files', () => {
  it('downloadText offers a UTF-8 file and revokes its address', () => {
    const create = vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:x');
    const revoke = vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {});
    const clicks: { href: string; download: string }[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicks.push({ href: this.href, download: this.download });
    });
    downloadText('usage.csv', 'a,b', 'text/csv');
    expect((create.mock.calls[0][0] as Blob).type).toBe('text/csv;charset=utf-8');
    expect(clicks).toEqual([{ href: 'blob:x', download: 'usage.csv' }]);
    expect(revoke).toHaveBeenCalledWith('blob:x');
  });

  it.each([
    ['UTF-8', [0x68, 0xc3, 0xa9], 'hé'],
    ['UTF-8 with a mark', [0xef, 0xbb, 0xbf, 0x68, 0x69], 'hi'],
    ['UTF-16LE', [0xff, 0xfe, 0x68, 0x00, 0x2d, 0x4e], 'h中'],
    ['UTF-16BE', [0xfe, 0xff, 0x00, 0x68, 0x4e, 0x2d], 'h中'],
  ])('decodes %s', (_label, bytes, want) => {
    expect(decodeText(new Uint8Array(bytes))).toBe(want);
  });

  function captureInput() {
    let input: HTMLInputElement | null = null;
    vi.spyOn(HTMLInputElement.prototype, 'click').mockImplementation(function (this: HTMLInputElement) {
      input = this;
    });
    return () => input!;
  }

  it('pickTextFile resolves the chosen file', async () => {
    const input = captureInput();
    const p = pickTextFile('.md');
    expect(input().accept).toBe('.md');
    const file = new File([new Uint8Array([0xef, 0xbb, 0xbf, 0x23, 0x20, 0x78])], 'skill.md');
    Object.defineProperty(input(), 'files', { value: [file] });
    input().dispatchEvent(new Event('change'));
    await expect(p).resolves.toEqual({ name: 'skill.md', text: '# x' });
  });

  it('pickTextFile resolves null on a cancel or an empty choice', async () => {
    const input = captureInput();
    const cancelled = pickTextFile('.json');
    input().dispatchEvent(new Event('cancel'));
    await expect(cancelled).resolves.toBeNull();
    const empty = pickTextFile('.json');
    Object.defineProperty(input(), 'files', { value: [] });
    input().dispatchEvent(new Event('change'));
    await expect(empty).resolves.toBeNull();
  });

  it('pickDataUrl reads the chosen image as a data address; a cancel gives null', async () => {
    const input = captureInput();
    const p = pickDataUrl('image/*');
    expect(input().accept).toBe('image/*');
    Object.defineProperty(input(), 'files', { value: [new File([new Uint8Array([1, 2, 3])], 'a.png', { type: 'image/png' })] });
    input().dispatchEvent(new Event('change'));
    await expect(p).resolves.toBe('data:image/png;base64,AQID');
    const cancelled = pickDataUrl('image/*');
    input().dispatchEvent(new Event('cancel'));
    await expect(cancelled).resolves.toBeNull();
  });

  it('pickDirectory gives the bare name, or null', async () => {
    await expect(pickDirectory()).resolves.toBeNull();
    (window as any).showDirectoryPicker = async () => ({ name: 'project', kind: 'directory' });
    await expect(pickDirectory()).resolves.toBe('project');
    (window as any).showDirectoryPicker = async () => {
      throw new DOMException('aborted', 'AbortError');
    };
    await expect(pickDirectory()).resolves.toBeNull();
  });
});
