import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { PairContent, PairPanel } from './PairPanel';
import { UserCenterPage, providerSummary } from './UserCenterPage';
import { fakeApp } from './app.fixture';

const qr = vi.hoisted(() => ({ toDataURL: vi.fn() }));
vi.mock('qrcode', () => ({ default: qr, ...qr }));
const rpc = vi.hoisted(() => ({ pairAndConnect: vi.fn() }));
vi.mock('@tidewright/shared/http-rpc', async (orig) => ({
  ...(await orig<typeof import('@tidewright/shared/http-rpc')>()),
  pairAndConnect: rpc.pairAndConnect,
}));

beforeEach(() => {
  qr.toDataURL.mockReset().mockResolvedValue('data:image/png;base64,AAAA');
  rpc.pairAndConnect.mockReset();
});
afterEach(() => {
  cleanup();
  localStorage.clear();
});

const field = () => screen.getByPlaceholderText('000000') as HTMLInputElement;
const messages = () => [...document.querySelectorAll('.pair-status')].map((e) => e.textContent);

describe('PairContent', () => {
  it('draws the link with the panel’s options and shows it whole when short', async () => {
    const { container } = fakeApp().render(<PairContent />);
    expect(screen.getByText('二维码生成中…')).toBeTruthy();
    const link = 'tidewright://127.0.0.1:47820?token=';
    expect(qr.toDataURL).toHaveBeenCalledWith(link, {
      width: 220,
      margin: 1,
      color: { dark: '#070908', light: '#FFFFFF' },
    });
    await waitFor(() => expect(screen.getByAltText('tidewright pairing QR')).toBeTruthy());
    expect(container.querySelector('.pair-link')!.textContent).toBe(link);
  });

  it('cuts a long link and hides the token in the hint', () => {
    localStorage.setItem('tidewright.token', 'abcdefghij0123456789');
    const { container } = fakeApp().render(<PairContent />);
    expect(container.querySelector('.pair-link')!.textContent).toBe('tidewright://127.0.0.1:47820?token=abcdefghij…');
    expect(container.querySelector('.pair-hint code')!.textContent).toBe('tidewright://127.0.0.1:47820?token=…');
  });

  it('keeps the placeholder when the code cannot be drawn', async () => {
    qr.toDataURL.mockRejectedValue(new Error('too long'));
    fakeApp().render(<PairContent />);
    await act(async () => {});
    expect(screen.getByText('二维码生成中…')).toBeTruthy();
    expect(screen.queryByAltText('tidewright pairing QR')).toBeNull();
  });

  it('keeps only the first six digits of what is typed or pasted', () => {
    fakeApp().render(<PairContent />);
    fireEvent.change(field(), { target: { value: '12a345 6' } });
    expect(field().value).toBe('123456');
    fireEvent.change(field(), { target: { value: '1234567' } });
    expect(field().value).toBe('123456');
  });

  it.each([
    ['123 456', '123456'],
    [' 12-34-56-78 ', '123456'],
  ])('pasting %j leaves %j: the digits are picked before the six are kept', async (pasted, kept) => {
    fakeApp().render(<PairContent />);
    const user = userEvent.setup();
    await user.click(field());
    await user.paste(pasted);
    expect(field().value).toBe(kept);
  });

  it('asks for six digits on Enter with five, and ignores Enter while composing', () => {
    fakeApp().render(<PairContent />);
    fireEvent.change(field(), { target: { value: '12345' } });
    fireEvent.keyDown(field(), { key: 'Enter', isComposing: true });
    expect(messages()).toEqual(['连接状态：已连接']);
    fireEvent.keyDown(field(), { key: 'Enter' });
    expect(messages()).toEqual(['连接状态：已连接', '请输入 6 位数字配对码']);
    expect(rpc.pairAndConnect).not.toHaveBeenCalled();
  });

  it('pairs, hands only the token to the store and names the port the gateway gave', async () => {
    const disconnect = vi.fn();
    rpc.pairAndConnect.mockResolvedValue({ client: { disconnect }, token: 'new-token', port: 51000 });
    const app = fakeApp({ connection: 'reconnecting' });
    app.render(<PairContent />);
    fireEvent.change(field(), { target: { value: '654321' } });
    await act(async () => fireEvent.click(screen.getByText('连接')));
    expect(rpc.pairAndConnect).toHaveBeenCalledWith('http://127.0.0.1:47820', '654321');
    expect(disconnect).toHaveBeenCalled();
    expect(app.spies.applyToken).toHaveBeenCalledWith('new-token');
    expect(messages()).toEqual(['连接状态：重连中', '配对成功 · 端口 51000 · token 已保存']);
    expect(document.querySelector('.pair-status.conn-reconnecting')).not.toBeNull();
  });

  it('reports a refused code with the gateway’s message and applies nothing', async () => {
    rpc.pairAndConnect.mockRejectedValue(new Error('pairing failed: HTTP 403'));
    const app = fakeApp();
    app.render(<PairContent />);
    fireEvent.change(field(), { target: { value: '000000' } });
    await act(async () => fireEvent.keyDown(field(), { key: 'Enter' }));
    expect(messages().at(-1)).toBe('配对失败：pairing failed: HTTP 403');
    expect(app.spies.applyToken).not.toHaveBeenCalled();
  });
});

describe('PairPanel', () => {
  it('closes on the dimmed area and its close button, not inside the card or on Escape', () => {
    const app = fakeApp({ pairOpen: true });
    const { container } = app.render(<PairPanel />);
    expect(screen.getByRole('heading', { name: '配对 / 二维码' })).toBeTruthy();
    fireEvent.click(container.querySelector('.pair-card')!);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(app.spies.setPairOpen).not.toHaveBeenCalled();
    fireEvent.click(container.querySelector('.modal-overlay')!);
    expect(app.spies.setPairOpen).toHaveBeenCalledWith(false);
    fireEvent.click(screen.getByText('关闭'));
    expect(app.spies.setPairOpen).toHaveBeenCalledTimes(2);
  });
});

describe('UserCenterPage', () => {
  it.each([
    [null, '—'],
    [{ providers: [{ configured: true }, { configured: false }, {}] }, '1/3 已配置'],
    [{ providers: [] }, '0/0 已配置'],
    [{}, '—'],
  ])('Provider for %j reads %s', (health, want) => expect(providerSummary(health)).toBe(want));

  it('shows the account facts and goes home', () => {
    const app = fakeApp({ connection: 'connecting' });
    const { container } = app.render(<UserCenterPage />);
    const rows = [...container.querySelectorAll('.about-row')].map((r) => r.textContent);
    expect(rows).toEqual(['工作账号本地工作区', '连接状态连接中', '网关地址http://127.0.0.1:47820', 'Provider—']);
    expect(container.querySelector('.pair-body')).not.toBeNull();
    fireEvent.click(screen.getByText('返回首页'));
    expect(app.spies.setView).toHaveBeenCalledWith('home');
  });
});
