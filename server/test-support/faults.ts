// Loaded with --import by the failure tests: the control event stream fails inside its own
// request the way its query says (?fault=rejection|exception|late); without one it is the real
// stream. The class is the one the server uses: both import the same module.
import type { ServerResponse } from 'node:http';
import { Events } from '../src/events.ts';

const realStream = Events.prototype.controlStream;

Events.prototype.controlStream = function (this: Events) {
  const real = realStream.call(this);
  return (res: ServerResponse) => {
    const fault = new URL(res.req.url ?? '/', 'http://x').searchParams.get('fault');
    if (fault === 'rejection') {
      void Promise.reject(new Error('panne simulée'));
    } else if (fault === 'exception') {
      setImmediate(() => {
        throw new Error('panne simulée');
      });
    } else if (fault === 'late') {
      res.writeHead(204).end();
      setImmediate(() => void Promise.reject(new Error('panne tardive')));
    } else {
      real(res);
    }
  };
};
