// Builds the web app into the bundle's web/: compiles the TypeScript with the pinned compiler,
// puts every long-lived asset under /a/<hash of them all>/ and writes the entry page, the
// manifest and the service worker (which learns the shell's files) at fixed names.
//   node build.ts <tsc.js> <out dir> <work dir> <icons dir> <app icon svg> <png dir>
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

const [tsc, outDir, workDir, iconsDir, appIcon, pngDir] = process.argv.slice(2);
if (!tsc || !outDir || !workDir || !iconsDir || !appIcon || !pngDir) {
  console.error('usage: build.ts <tsc.js> <out> <work> <icons> <app-icon.svg> <png-dir>');
  process.exit(2);
}
const here = import.meta.dirname;

fs.rmSync(workDir, { recursive: true, force: true });
for (const [project, out] of [['tsconfig.json', 'js'], ['tsconfig.sw.json', 'sw']]) {
  execFileSync(process.execPath, [tsc, '-p', path.join(here, project!), '--outDir', path.join(workDir, out!)], { stdio: 'inherit' });
}

const assets = new Map<string, Buffer>();
for (const name of fs.readdirSync(path.join(workDir, 'js'))) {
  if (name.endsWith('.js')) assets.set(name, fs.readFileSync(path.join(workDir, 'js', name)));
}
assets.set('app.css', fs.readFileSync(path.join(here, 'styles.css')));
for (const dir of [iconsDir, path.join(here, 'icons')]) {
  for (const name of fs.readdirSync(dir)) if (name.endsWith('.svg')) assets.set(`icons/${name}`, fs.readFileSync(path.join(dir, name)));
}
assets.set('icon.svg', fs.readFileSync(appIcon));
for (const size of [256, 512]) {
  assets.set(`icon-${size}.png`, fs.readFileSync(path.join(pngDir, `${size}x${size}`, 'apps', 'org.parvox.ParvoxLead.png')));
}

const digest = crypto.createHash('sha256');
for (const name of [...assets.keys()].sort()) digest.update(name).update('\0').update(assets.get(name)!).update('\0');
const hash = digest.digest('hex').slice(0, 12);
const base = `/a/${hash}`;

fs.rmSync(outDir, { recursive: true, force: true });
for (const [name, bytes] of assets) {
  const file = path.join(outDir, 'a', hash, name);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, bytes);
}
const fill = (text: string) => text.replaceAll('@ASSETS@', base);
fs.writeFileSync(path.join(outDir, 'index.html'), fill(fs.readFileSync(path.join(here, 'index.html'), 'utf8')));
fs.writeFileSync(path.join(outDir, 'manifest.webmanifest'), fill(fs.readFileSync(path.join(here, 'manifest.webmanifest'), 'utf8')));
const shell = { cache: `parvox-${hash}`, files: ['/', '/manifest.webmanifest', ...[...assets.keys()].sort().map((n) => `${base}/${n}`)] };
const worker = fs.readFileSync(path.join(workDir, 'sw', 'sw.js'), 'utf8').replace(/^export \{\};\s*$/m, '');
fs.writeFileSync(path.join(outDir, 'sw.js'), `const SHELL = ${JSON.stringify(shell)};\n${worker}`);
console.log(`web: ${assets.size} fichiers sous ${base}`);
