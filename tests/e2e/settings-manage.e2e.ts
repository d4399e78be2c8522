// The management settings panels in Chromium against the built page and the
// stand-in kernel: configuring a real model lifts the model gate, a saved key
// stays masked in the panel and in the data export, the webhook test reaches
// a local receiver, and the panels in both themes at two widths.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createServer, type IncomingMessage, type Server } from 'node:http';
import { readFile } from 'node:fs/promises';
import type { AddressInfo } from 'node:net';
import type { Page } from 'playwright-core';
import { settledScreenshot } from './support/browser';
import { rpcCall, type RunningKernel } from './support/kernel';
import { openSettingsTab, startPairedStack, type PairedStack } from './support/stack';

const KEY = 'sk-e2e-' + 'q'.repeat(29) + 'T3st';
const MASKED = '•'.repeat(20) + 'T3st';

interface Received {
  method: string;
  path: string;
  contentType: string;
  body: string;
}

/** A webhook receiver on a free loopback port that allows the page's cross-origin posts. */
async function startReceiver(): Promise<{ url: string; received: Received[]; close(): Promise<void> }> {
  const received: Received[] = [];
  const server: Server = createServer((req: IncomingMessage, res) => {
    const chunks: Buffer[] = [];
    req.on('data', (c: Buffer) => chunks.push(c));
    req.on('end', () => {
      res.setHeader('Access-Control-Allow-Origin', '*');
      res.setHeader('Access-Control-Allow-Headers', 'Content-Type');
      res.setHeader('Access-Control-Allow-Methods', 'POST');
      if (req.method === 'OPTIONS') {
        res.writeHead(204).end();
        return;
      }
      received.push({
        method: req.method ?? '',
        path: req.url ?? '',
        contentType: String(req.headers['content-type'] ?? ''),
        body: Buffer.concat(chunks).toString('utf8'),
      });
      res.writeHead(req.url === '/broken' ? 500 : 200).end('ok');
    });
  });
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}`,
    received,
    close: () => new Promise((done) => server.close(() => done())),
  };
}

describe('the management settings panels', () => {
  let stack: PairedStack;
  let kernel: RunningKernel;
  let token: string;

  beforeAll(async () => {
    stack = await startPairedStack({ env: { TIDEWRIGHT_DEMO_SEED_SESSIONS: '2' } });
    ({ kernel, token } = stack);
  }, 200_000);
  afterAll(() => stack?.close());

  const openTab = (tab: string, width?: number, height?: number) => openSettingsTab(stack, tab, width, height);

  const flashed = (page: Page, text: string) => page.locator('.saved-flash', { hasText: text }).waitFor();

  it('choosing a real model and saving its key in 用量与模型 lifts the gate; the key stays masked in the panel and the export', async () => {
    const { page, errors } = await openTab('用量与模型');
    await page.getByRole('button', { name: '← 返回应用' }).click();
    // The gate is up with the kernel's demo model and no demo mode chosen.
    await page.locator('.model-warn-dot').first().waitFor();
    await page.getByRole('button', { name: '打开设置' }).click();
    await page.getByRole('button', { name: '用量与模型', exact: true }).click();

    await page.getByRole('button', { name: '当前模型' }).click();
    await page.getByRole('option', { name: 'DeepSeek V3', exact: true }).click();
    await flashed(page, '模型已切换');
    await page.getByText('（当前 deepseek）', { exact: false }).waitFor();

    await page.getByLabel('API Key', { exact: true }).fill(KEY);
    await page.getByRole('button', { name: '保存', exact: true }).click();
    await flashed(page, 'API Key 已保存');
    const card = page.locator('.provider-card', { hasText: 'DeepSeek' });
    await card.getByText('deepseek · 已配置').waitFor();
    await card.getByText(`api_key（${MASKED}）`).waitFor();
    expect(await page.locator('body').innerText()).not.toContain(KEY);

    const { config } = await rpcCall<{ config: Record<string, any> }>(kernel, token, 'config/get');
    expect(config.model).toEqual({ provider: 'deepseek', id: 'deepseek-chat' });
    expect(config.providers.deepseek).toEqual({ base_url: 'https://api.deepseek.com/v1', model: 'deepseek-chat', api_key: KEY });
    const health = await rpcCall<{ providers: { id: string; configured: boolean }[] }>(kernel, token, 'app/health');
    expect(health.providers.find((p) => p.id === 'deepseek')?.configured).toBe(true);

    await page.getByRole('button', { name: '← 返回应用' }).click();
    await page.waitForSelector('.home');
    expect(await page.locator('.model-warn-dot').count()).toBe(0);
    expect(await page.locator('.statusbar').innerText()).not.toContain('未配置模型');

    await page.getByRole('button', { name: '打开设置' }).click();
    await page.getByRole('button', { name: '账户', exact: true }).click();
    const download = page.waitForEvent('download');
    await page.getByRole('button', { name: '导出全部数据' }).click();
    const file = await download;
    expect(file.suggestedFilename()).toBe('tidewright-data-export.json');
    const text = await readFile(await file.path(), 'utf8');
    expect(text).not.toContain(KEY);
    const exported = JSON.parse(text);
    expect(Object.keys(exported)).toEqual(['version', 'exported_at', 'config', 'memory', 'masked_fields']);
    expect(exported.config.providers.deepseek.api_key).toBe(MASKED);
    expect(exported.masked_fields).toContain('providers.deepseek.api_key');
    expect(exported.memory.length).toBeGreaterThan(0);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('the webhook test posts its event to a local receiver and reports a failing one', async () => {
    const receiver = await startReceiver();
    try {
      const { page, errors } = await openTab('连接');
      const field = page.getByRole('textbox', { name: 'Webhook URL' });
      await field.fill(receiver.url + '/hook');
      await page.getByRole('button', { name: '发送测试事件' }).click();
      await flashed(page, '测试事件已发送');
      expect(receiver.received).toHaveLength(1);
      const [hit] = receiver.received;
      expect([hit.method, hit.path, hit.contentType]).toEqual(['POST', '/hook', 'application/json']);
      const body = JSON.parse(hit.body);
      expect(Object.keys(body)).toEqual(['source', 'event', 'ts']);
      expect([body.source, body.event, Number.isNaN(Date.parse(body.ts))]).toEqual(['tidewright', 'test', false]);

      await field.fill(receiver.url + '/broken');
      await page.getByRole('button', { name: '发送测试事件' }).click();
      await flashed(page, '发送失败：HTTP 500');
      await page.getByRole('button', { name: '保存 Webhook' }).click();
      await flashed(page, 'Webhook 已保存');
      const { config } = await rpcCall<{ config: Record<string, unknown> }>(kernel, token, 'config/get');
      expect(config.webhook_url).toBe(receiver.url + '/broken');
      expect(errors).toEqual([]);
      await page.close();
    } finally {
      await receiver.close();
    }
  });

  it.each([1280, 900])('the panels look right in both themes at %i px', async (width) => {
    const { page, errors } = await openTab('用量与模型', width);
    for (const theme of ['light', 'dark']) {
      if (theme === 'dark') {
        await page.getByRole('button', { name: '切换深色/浅色' }).click();
        await page.waitForFunction(
          () => document.documentElement.dataset.theme === 'dark' && !document.documentElement.classList.contains('theme-transition'),
        );
      }
      for (const [tab, name] of [['用量与模型', 'usage'], ['存储空间', 'storage'], ['账户', 'account'], ['工作树', 'worktree']]) {
        await page.getByRole('button', { name: tab, exact: true }).click();
        await settledScreenshot(page, `settings-${name}-${theme}-${width}`);
      }
      // Nothing in the panel column is wider than the column itself.
      const overflow = await page.evaluate(() => {
        const panel = document.querySelector('.settings-panel')!;
        return panel.scrollWidth - panel.clientWidth;
      });
      expect(overflow).toBeLessThanOrEqual(0);
    }
    expect(errors).toEqual([]);
    await page.close();
  });
});
