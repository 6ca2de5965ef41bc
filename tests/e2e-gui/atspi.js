// The accessibility tree of one running application, read over AT-SPI with gdbus: the session's
// accessibility bus, the application registered on it (found by its process id) and its
// accessibles, found by name and role as a screen reader sees them.
'use strict';
const { execFile } = require('node:child_process');

// Parses the text form of a GVariant as gdbus prints it: tuples and arrays become arrays,
// dictionaries objects, variants their value; type annotations are dropped.
function parseGVariant(text) {
  let i = 0;
  const fail = (what) => {
    throw new Error(`gvariant: ${what} at ${i} in ${text.slice(0, 200)}`);
  };
  const skipSpace = () => {
    while (i < text.length && /\s/.test(text[i])) i++;
  };
  const sequence = (close) => {
    const items = [];
    i++;
    skipSpace();
    while (text[i] !== close) {
      items.push(value());
      skipSpace();
      if (text[i] === ',') i++;
      else if (text[i] !== close) fail(`expected , or ${close}`);
      skipSpace();
    }
    i++;
    return items;
  };
  const string = () => {
    const quote = text[i++];
    let out = '';
    while (i < text.length && text[i] !== quote) {
      if (text[i] !== '\\') {
        out += text[i++];
        continue;
      }
      const e = text[i + 1];
      const simple = { n: '\n', t: '\t', r: '\r', a: '\x07', b: '\b', f: '\f', v: '\v' };
      if (e in simple) {
        out += simple[e];
        i += 2;
      } else if (e === 'u' || e === 'U') {
        const len = e === 'u' ? 4 : 8;
        out += String.fromCodePoint(parseInt(text.slice(i + 2, i + 2 + len), 16));
        i += 2 + len;
      } else {
        out += e;
        i += 2;
      }
    }
    if (text[i] !== quote) fail('unterminated string');
    i++;
    return out;
  };
  const value = () => {
    skipSpace();
    const c = text[i];
    if (c === '(') return sequence(')');
    if (c === '[') return sequence(']');
    if (c === '{') {
      const out = {};
      i++;
      skipSpace();
      while (text[i] !== '}') {
        const key = value();
        skipSpace();
        if (text[i++] !== ':') fail('expected :');
        out[key] = value();
        skipSpace();
        if (text[i] === ',') i++;
        skipSpace();
      }
      i++;
      return out;
    }
    if (c === '<') {
      i++;
      const v = value();
      skipSpace();
      if (text[i++] !== '>') fail('expected >');
      return v;
    }
    if (c === "'" || c === '"') return string();
    if (c === '@') {
      while (i < text.length && !/\s/.test(text[i])) i++;
      return value();
    }
    const word = /^[A-Za-z0-9_.+-]+/.exec(text.slice(i));
    if (!word) fail('unexpected character');
    i += word[0].length;
    const w = word[0];
    if (w === 'true' || w === 'false') return w === 'true';
    if (w === 'nothing') return null;
    if (/^[a-z]+[0-9]*$/.test(w) && !/^(0x|inf|nan)/.test(w)) return value(); // a type keyword
    const n = Number(w);
    if (Number.isNaN(n)) fail(`unknown word ${w}`);
    return n;
  };
  const v = value();
  skipSpace();
  if (i !== text.length) fail('trailing text');
  return v;
}

function run(args, env) {
  return new Promise((resolve) => {
    execFile('gdbus', args, { env, encoding: 'utf8', timeout: 20000 }, (error, stdout, stderr) => {
      resolve({ ok: !error, out: stdout || '', err: (stderr || (error && error.message) || '').trim() });
    });
  });
}

const REGISTRY = { dest: 'org.a11y.atspi.Registry', path: '/org/a11y/atspi/accessible/root' };
const ACCESSIBLE = 'org.a11y.atspi.Accessible';

class Atspi {
  // The address of the session's accessibility bus; asking for it starts the bus.
  static async address(env) {
    const r = await run(['call', '--session', '--dest', 'org.a11y.Bus', '--object-path', '/org/a11y/bus',
      '--method', 'org.a11y.Bus.GetAddress'], env);
    return r.ok ? parseGVariant(r.out.trim())[0] : null;
  }

  constructor(address, env) {
    this.address = address;
    this.env = env;
  }

  // One method call; its reply as an array of values, or null when it failed.
  async call(node, method, ...args) {
    const r = await run(['call', '--address', this.address, '--dest', node.dest, '--object-path', node.path,
      '--method', method, ...args], this.env);
    this.lastError = r.ok ? '' : r.err;
    return r.ok ? parseGVariant(r.out.trim()) : null;
  }

  // Whether the registry answers on the bus.
  async registryUp() {
    return (await this.call(REGISTRY, `${ACCESSIBLE}.GetChildren`)) !== null;
  }

  // The root accessible of the application whose connection belongs to that process.
  async application(pid) {
    const apps = await this.children(REGISTRY);
    for (const app of apps || []) {
      const owner = await this.call({ dest: 'org.freedesktop.DBus', path: '/org/freedesktop/DBus' },
        'org.freedesktop.DBus.GetConnectionUnixProcessID', app.dest);
      if (owner && owner[0] === pid) return app;
    }
    return null;
  }

  async children(node) {
    const r = await this.call(node, `${ACCESSIBLE}.GetChildren`);
    return r ? r[0].map(([dest, path]) => ({ dest, path })) : null;
  }

  async name(node) {
    const r = await this.call(node, 'org.freedesktop.DBus.Properties.Get', ACCESSIBLE, 'Name');
    return r ? r[0] : null;
  }

  async role(node) {
    const r = await this.call(node, `${ACCESSIBLE}.GetRoleName`);
    return r ? r[0] : null;
  }

  // The node's state names among those this test reads.
  async states(node) {
    const r = await this.call(node, `${ACCESSIBLE}.GetState`);
    if (!r) return null;
    const [low, high] = r[0];
    const bit = (n) => (n < 32 ? (low >>> n) & 1 : (high >>> (n - 32)) & 1) === 1;
    const names = { 4: 'checked', 25: 'showing' }; // AT-SPI's state numbers
    return Object.entries(names).filter(([n]) => bit(Number(n))).map(([, s]) => s);
  }

  // Screen rectangle { x, y, width, height }.
  async extents(node) {
    const r = await this.call(node, 'org.a11y.atspi.Component.GetExtents', 'uint32 0');
    if (!r) return null;
    const [x, y, width, height] = r[0];
    return { x, y, width, height };
  }

  // Accessibles under root, level by level, each as { dest, path, name, role, depth }; the
  // walk stops after the level where stop(node) first holds.
  async walk(root, stop = () => false) {
    const out = [];
    let level = [{ ...root, depth: 0 }];
    while (level.length > 0) {
      const described = await Promise.all(level.map(async (n) => {
        const [name, role] = await Promise.all([this.name(n), this.role(n)]);
        return { ...n, name, role };
      }));
      out.push(...described);
      if (described.some(stop)) break;
      const next = await Promise.all(described.map(async (n) =>
        ((await this.children(n)) || []).map((c) => ({ ...c, depth: n.depth + 1 }))));
      level = next.flat();
    }
    return out;
  }

  // The first accessible under root with that name (and that role, when given).
  async find(root, name, role) {
    const matches = (n) => n.name === name && (!role || n.role === role);
    return (await this.walk(root, matches)).find(matches) || null;
  }

  // The tree as indented lines, for a failure's report.
  async dump(root) {
    const lines = [];
    const visit = async (node, depth) => {
      const [name, role, box] = await Promise.all([this.name(node), this.role(node), this.extents(node)]);
      lines.push(`${'  '.repeat(depth)}${role} "${name}" ${box ? `${box.x},${box.y} ${box.width}x${box.height}` : ''}`);
      for (const child of (await this.children(node)) || []) await visit(child, depth + 1);
    };
    await visit(root, 0);
    return lines.join('\n');
  }
}

module.exports = { Atspi };
