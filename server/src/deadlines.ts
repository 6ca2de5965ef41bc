import type { Server } from 'node:http';
import type { Socket } from 'node:net';

// Node's own headersTimeout/requestTimeout are checked by an interval that wakes an idle
// server forever. These timers exist only while a connection is open: one for the headers
// of the next request, then one for the whole request once it has begun.

export interface Deadlines {
  headersMs: number;
  requestMs: number;
  onExpired(socket: Socket): void;
}

const timers = new WeakMap<Socket, NodeJS.Timeout>();

export function enforceDeadlines(server: Server, deadlines: Deadlines): {
  requestStarted(socket: Socket): void;
  requestDone(socket: Socket): void;
  streaming(socket: Socket): void;
} {
  const arm = (socket: Socket, ms: number) => {
    clearTimeout(timers.get(socket));
    const timer = setTimeout(() => {
      timers.delete(socket);
      deadlines.onExpired(socket);
    }, ms);
    timer.unref();
    timers.set(socket, timer);
  };

  server.on('connection', (socket: Socket) => {
    arm(socket, deadlines.headersMs);
    socket.once('close', () => {
      clearTimeout(timers.get(socket));
      timers.delete(socket);
    });
  });

  // The interval the http module starts on listen has nothing to check once its
  // timeouts are off, yet it would still wake the process.
  server.on('listening', () => {
    for (const symbol of Object.getOwnPropertySymbols(server)) {
      if (symbol.description === 'http.server.connectionsCheckingInterval') {
        clearInterval((server as unknown as Record<symbol, NodeJS.Timeout>)[symbol]);
      }
    }
  });

  return {
    requestStarted: (socket) => arm(socket, deadlines.requestMs),
    requestDone: (socket) => {
      if (!socket.destroyed) arm(socket, deadlines.headersMs);
    },
    streaming: (socket) => {
      clearTimeout(timers.get(socket));
      timers.delete(socket);
    },
  };
}
