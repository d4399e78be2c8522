// A relay in front of the stand-in kernel that can drop the page's event
// streams and keep new ones from getting through, like a network that goes
// away for a while; every other request passes unchanged.
import { createServer, request as httpRequest, type Server, type ServerResponse } from 'node:http';
import type { Socket } from 'node:net';
import { PortTakenError, assertPortFree, portTaken } from './holders';

export interface Relay {
  /** Drops every open event stream. */
  cut(): void;
  /** While held, new event streams fail at once (the connection is dropped). */
  hold(held: boolean): void;
  /** Event streams opened through the relay so far. */
  streams(): number;
  close(): Promise<void>;
}

/**
 * Listens on 127.0.0.1:`port`; a port that another program holds fails at
 * once with the holder's name (after the moment's grace that assertPortFree
 * gives a kernel this run has just stopped).
 */
async function listenOnFreePort(server: Server, port: number): Promise<void> {
  await assertPortFree(port);
  try {
    await new Promise<void>((done, fail) => {
      server.once('error', fail);
      server.listen(port, '127.0.0.1', () => {
        server.off('error', fail);
        done();
      });
    });
  } catch (err) {
    // Taken in the moment between the check and the listen.
    const taken = (err as NodeJS.ErrnoException).code === 'EADDRINUSE' ? await portTaken(port) : undefined;
    throw taken ? new PortTakenError(taken) : err;
  }
}

export async function startRelay(listenPort: number, kernelPort: number): Promise<Relay> {
  const open = new Set<ServerResponse>();
  const sockets = new Set<Socket>();
  let held = false;
  let streams = 0;
  const server = createServer((req, res) => {
    const isStream = req.url === '/events' && req.method === 'GET';
    if (isStream && held) {
      req.socket.destroy();
      return;
    }
    const upstream = httpRequest(
      // A connection of its own per request: a kept-alive one that the kernel
      // closes just as the next request goes out fails that request.
      {
        host: '127.0.0.1',
        port: kernelPort,
        method: req.method,
        path: req.url,
        headers: { ...req.headers, connection: 'close' },
        agent: false,
      },
      (up) => {
        res.writeHead(up.statusCode ?? 502, up.headers);
        if (isStream && up.statusCode === 200) {
          streams += 1;
          open.add(res);
          res.on('close', () => {
            open.delete(res);
            up.destroy();
          });
        }
        up.pipe(res);
      },
    );
    upstream.on('error', () => res.destroy());
    req.pipe(upstream);
  });
  server.on('connection', (socket: Socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  await listenOnFreePort(server, listenPort);
  return {
    cut: () => {
      for (const res of open) res.socket?.destroy();
    },
    hold: (value) => {
      held = value;
    },
    streams: () => streams,
    close: () =>
      new Promise<void>((done) => {
        for (const socket of sockets) socket.destroy();
        server.close(() => done());
      }),
  };
}
