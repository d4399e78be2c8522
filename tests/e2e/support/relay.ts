// A relay in front of the stand-in kernel that can drop the page's event
// streams and keep new ones from getting through, like a network that goes
// away for a while; every other request passes unchanged.
import { createServer, request as httpRequest, type Server, type ServerResponse } from 'node:http';
import type { Socket } from 'node:net';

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
 * Listens on 127.0.0.1:`port`, waiting up to `waitSeconds` for another
 * suite's kernel or relay to let go of it first.
 */
async function listenWhenFree(server: Server, port: number, waitSeconds = 150): Promise<void> {
  for (let attempt = 0; ; attempt++) {
    try {
      await new Promise<void>((done, fail) => {
        server.once('error', fail);
        server.listen(port, '127.0.0.1', () => {
          server.off('error', fail);
          done();
        });
      });
      return;
    } catch (err) {
      if (attempt >= waitSeconds || (err as NodeJS.ErrnoException).code !== 'EADDRINUSE') throw err;
      await new Promise((r) => setTimeout(r, 1000));
    }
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
  await listenWhenFree(server, listenPort);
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
