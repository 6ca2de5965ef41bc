import path from 'node:path';
import { fs } from './builtins.ts';
import { SchemaTooNew } from './schema.ts';

const SQLITE_CORRUPT = 11;
const SQLITE_CANTOPEN = 14;
const SQLITE_NOTADB = 26;

function quoted(text: string): string {
  return `'${text.replaceAll("'", `'\\''`)}'`;
}

// The exact command that sets the store aside under a dated folder, journal included, so that
// the next start makes an empty one: nothing is deleted.
function setAside(file: string): string {
  const dir = path.dirname(file);
  const kept = path.join(dir, `illisible-${new Date().toISOString().slice(0, 10)}`);
  return `Pour la mettre de côté et repartir d’une base vide : mkdir ${quoted(kept)} && mv ${quoted(dir)}/${path.basename(file)}* ${quoted(kept)}/ — le serveur redémarre seul ensuite.`;
}

// One French line: the file, what is wrong with it, and what the user can do.
export function storeFailure(file: string, err: unknown): string {
  const head = `Base de données inutilisable : ${file}`;
  if (err instanceof SchemaTooNew) {
    return `${head} a été écrite par une version plus récente de ParvoxLead (schéma ${err.found} ; celle-ci lit jusqu’au schéma ${err.known}). Installez cette version plus récente : la base n’a pas été modifiée.`;
  }
  const { errcode, code } = (err ?? {}) as { errcode?: number; code?: string };
  const primary = typeof errcode === 'number' ? errcode & 0xff : null;
  if (fs.statSync(file, { throwIfNoEntry: false })?.isDirectory()) return `${head} est un dossier, pas une base de données. ${setAside(file)}`;
  if (primary === SQLITE_CORRUPT || primary === SQLITE_NOTADB) return `${head} est abîmée ou n’est pas une base SQLite. ${setAside(file)}`;
  if (primary === SQLITE_CANTOPEN || code === 'EACCES' || code === 'EPERM') {
    return `${head} ne peut pas être ouverte : vérifiez que ce fichier et son dossier vous appartiennent et sont accessibles en écriture.`;
  }
  return `${head} ne peut pas être utilisée (${(err as Error)?.message ?? String(err)}).`;
}
