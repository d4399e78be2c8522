// A relay in front of the stand-in kernel that can drop the page's event
// streams and keep new ones from getting through, like a network that goes
// away for a while; every other request passes unchanged.
import { createServer, request as httpRequest, type ServerResponse } from 'node:http';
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
      { host: '127.0.0.1', port: kernelPort, method: req.method, path: req.url, headers: req.headers },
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
  await new Promise<void>((done) => server.listen(listenPort, '127.0.0.1', () => done()));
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
