import fs from 'node:fs';
import module from 'node:module';
import { sweepAudio } from './audio.ts';
import { ensureBotsFile } from './bots.ts';
import { loadConfig } from './config.ts';
import { Events } from './events.ts';
import { importLegacyState } from './import-state.ts';
import { flushRefused, log, setupLogFile } from './log.ts';
import { watchParent } from './parent.ts';
import { announceReady, takeReadyFd } from './ready.ts';
import { createServer } from './server.ts';
import { killAllPrograms } from './program.ts';
import { Store } from './store.ts';
import { Turns } from './turns.ts';

function prepareDataDir(dir: string): void {
  fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  // mkdir's mode only applies to what it creates; the store holds secrets either way.
  fs.chmodSync(dir, 0o700);
}

function fail(message: string): never {
  log(message);
  process.exit(1);
}

function main(): void {
  // Everything this process creates (database, journal, audio) is for the user alone.
  process.umask(0o077);
  const readyFd = takeReadyFd();
  const config = loadConfig();
  setupLogFile(config.logRotateBytes);
  log(`Démarrage du serveur de conversation (Node ${process.version}, pid ${process.pid})`);
  try {
    prepareDataDir(config.dataDir);
  } catch (err) {
    fail(`Dossier de données inutilisable (${config.dataDir}) : ${(err as Error).message}`);
  }

  let store: Store;
  try {
    store = new Store(config.dataDir);
    const imported = importLegacyState(store);
    if (imported === 'imported') log('Ancien état importé dans la base ; state.json renommé state.json.imported');
    if (imported === 'corrupt') log('État illisible : mis de côté sous state.json.corrupt, démarrage à vide');
    const swept = sweepAudio(config.dataDir, (id) => store.messageHasAudio(id));
    if (swept > 0) log(`${swept} fichier${swept > 1 ? 's' : ''} audio orphelin${swept > 1 ? 's' : ''} supprimé${swept > 1 ? 's' : ''}`);
    if (ensureBotsFile(config.dataDir)) log('bots.json créé avec le bot « echo »');
  } catch (err) {
    fail(`Base de données inutilisable (${config.dataDir}) : ${(err as Error).message}`);
  }
  if (!config.controlToken) log('PARVOX_CONTROL_TOKEN absent : l’API de contrôle refusera toute requête');

  const events = new Events(store);
  const turns = new Turns({ store, config, botsChanged: () => events.botsChanged() });
  try {
    turns.resume();
  } catch (err) {
    fail(`Base de données inutilisable (${config.dataDir}) : ${(err as Error).message}`);
  }
  events.start();
  const server = createServer({ store, config, turns, events });
  let stopping = false;
  // Every write is durable before it is acknowledged: nothing to flush but the log summary.
  const stop = (reason: string) => {
    if (stopping) return;
    stopping = true;
    // Bots run in their own process groups: they would outlive the server otherwise.
    killAllPrograms();
    flushRefused();
    log(`Arrêt du serveur (${reason})`);
    events.closeAll();
    server.close();
    server.closeAllConnections();
    try {
      store.close();
    } catch {
      // already closed by a failed heal
    }
    process.exit(0);
  };

  server.on('error', (err) => fail(`Écoute impossible sur 127.0.0.1:${config.port} : ${err.message}`));
  process.on('SIGTERM', () => stop('SIGTERM'));
  process.on('SIGINT', () => stop('SIGINT'));
  watchParent(config.parentPid, () => stop('processus parent disparu'));
  server.listen(config.port, '127.0.0.1', () => {
    log(`À l’écoute sur 127.0.0.1:${config.port}`);
    announceReady(readyFd);
    // With NODE_COMPILE_CACHE set (the app sets it), the next start reads the sources already
    // stripped of their types and compiled: no TypeScript parser in memory, a quicker start.
    // Written now, not at exit: a server that is killed still leaves it.
    module.flushCompileCache();
  });
}

main();
