// The QR code that the pairing panel draws, read back by a real decoder
// (zbarimg from Debian's zbar-tools).
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, waitFor } from '@testing-library/react';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { PairContent } from './PairContent';
import { fakeApp } from './app.fixture';

afterEach(() => {
  cleanup();
  localStorage.clear();
});

function decode(dataUrl: string): string {
  expect(dataUrl.startsWith('data:image/png;base64,')).toBe(true);
  const dir = mkdtempSync(join(tmpdir(), 'tw-qr-'));
  try {
    const file = join(dir, 'qr.png');
    const png = Buffer.from(dataUrl.slice('data:image/png;base64,'.length), 'base64');
    // The IHDR chunk: a 220 x 220 image.
    expect([png.readUInt32BE(16), png.readUInt32BE(20)]).toEqual([220, 220]);
    writeFileSync(file, png);
    return execFileSync('zbarimg', ['--quiet', '--raw', '-Sbinary', file], {
      encoding: 'utf8',
      stdio: ['ignore', 'pipe', 'ignore'],
    }).replace(/\n$/, '');
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

describe('pairing QR code', () => {
  it.each([
    ['', 'tidewright://127.0.0.1:47820?token='],
    ['tok+/=é 20 chars_xyz', 'tidewright://127.0.0.1:47820?token=tok%2B%2F%3D%C3%A9%2020%20chars_xyz'],
  ])('with stored token %j reads back as exactly the phone link', async (token, link) => {
    if (token) localStorage.setItem('tidewright.token', token);
    const { container } = fakeApp().render(<PairContent />);
    const img = await waitFor(() => {
      const el = container.querySelector('img');
      expect(el).not.toBeNull();
      return el as HTMLImageElement;
    });
    expect(img.getAttribute('width')).toBe('220');
    expect(decode(img.src)).toBe(link);
  });
});
