// The harness's word on a port another program holds: said at once, with the
// holder named, whether the holder listens there or only went out from it
// (which leaves nothing to answer a connection, yet refuses the kernel's listen).
import { spawn, type ChildProcess } from 'node:child_process';
import { afterEach, describe, expect, it } from 'vitest';
import { PortTakenError, assertPortFree } from './support/holders';
import { freePort, pythonExecutable } from './support/kernel';
import { waitFor } from './support/wait';

const HOLDERS = {
  listening: `
import socket, sys, time
s = socket.socket(); s.bind(('127.0.0.1', int(sys.argv[1]))); s.listen(1)
print('ready', flush=True); time.sleep(60)`,
  'connected from it': `
import socket, sys, time
srv = socket.socket(); srv.bind(('127.0.0.1', 0)); srv.listen(1)
c = socket.socket(); c.bind(('127.0.0.1', int(sys.argv[1]))); c.connect(srv.getsockname())
a, _ = srv.accept()
print('ready', flush=True); time.sleep(60)`,
};

describe('a port held by another program', () => {
  let holder: ChildProcess | undefined;
  afterEach(() => {
    holder?.kill('SIGKILL');
    holder = undefined;
  });

  it.each(Object.entries(HOLDERS))('%s: fails at once and names the holder', async (_how, script) => {
    const port = await freePort();
    const child = spawn(pythonExecutable(), ['-c', script, String(port)], { stdio: ['ignore', 'pipe', 'inherit'] });
    holder = child;
    let out = '';
    child.stdout!.on('data', (d: Buffer) => (out += d.toString()));
    await waitFor('the holder to hold the port', () => out.includes('ready'), 30_000, 20);

    const error = await assertPortFree(port, 0).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(PortTakenError);
    expect(String(error)).toContain(`port ${port} on 127.0.0.1 is taken`);
    expect(String(error)).toContain(`pid ${child.pid} (`);
  });

  it('a free port passes', async () => {
    await expect(assertPortFree(await freePort(), 0)).resolves.toBeUndefined();
  });
});
