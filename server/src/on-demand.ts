import module from 'node:module';

// A module loaded with its first use rather than at start, where an idle server would keep it
// for nothing. Node's compile cache is written again once it is in, so that later starts find it
// already stripped of its types: a source first loaded after the start would otherwise bring
// node's TypeScript parser back at every start.
export function onDemand<T>(load: () => Promise<T>): () => Promise<T> {
  let loaded: Promise<T> | null = null;
  return () => {
    loaded ??= load().then((m) => {
      module.flushCompileCache();
      return m;
    });
    return loaded;
  };
}

// What a stopping server must take down with it, told by the modules loaded on demand.
const stopHooks: (() => void)[] = [];

export function onStop(hook: () => void): void {
  stopHooks.push(hook);
}

export function runStopHooks(): void {
  for (const hook of stopHooks) hook();
}
