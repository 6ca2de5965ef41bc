import module from 'node:module';
import path from 'node:path';
import { fs } from './builtins.ts';
import { sweepAudio } from './audio.ts';
import { ensureBotsFile } from './bots.ts';
import { loadConfig, type Config } from './config.ts';
import { Events } from './events.ts';
import { installFailureHandlers } from './failures.ts';
import { hasLegacyState, importLegacyState } from './import-state.ts';
import { flushRefused, log, setupLogFile } from './log.ts';
import { runStopHooks } from './on-demand.ts';
import { watchParent } from './parent.ts';
import { announceReady, takeReadyFd } from './ready.ts';
import { createServer } from './server.ts';
import { Startup } from './startup.ts';
import { storeFailure } from './store-failure.ts';
import { DB_FILE, Store } from './store.ts';
import { Turns } from './turns.ts';
import { createVapidKeys, readVapidKeys, VAPID_CORRUPT_FILE, VAPID_FILE, vapidSubject, type VapidKeys } from './vapid.ts';
import { WebPush } from './web-push.ts';

function prepareDataDir(dir: string): void {
  fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  // mkdir's mode only applies to what it creates; the store holds secrets either way.
  fs.chmodSync(dir, 0o700);
}

// The key pair is made at the first start; without it the web app gets no notifications, the rest runs.
function startWebPush(config: Config, store: Store, events: Events): WebPush | null {
  const read = readVapidKeys(config.dataDir);
  if ('unusable' in read) {
    log(`Clé VAPID illisible (${VAPID_FILE}) : ${read.unusable} ; pas de notifications web`);
    return null;
  }
  let keys: VapidKeys;
  if ('keys' in read) {
    keys = read.keys;
  } else {
    let cleared: number;
    try {
      // Erased before the new pair exists: a stop in between leaves no subscription of the old key.
      cleared = store.write(() => store.clearWebPushSubscriptions());
      keys = createVapidKeys(config.dataDir, { setAside: read.none === 'corrupt' });
    } catch (err) {
      log(`Clé VAPID non créée (${VAPID_FILE}) : ${(err as Error).message} ; pas de notifications web`);
      return null;
    }
    if (read.none === 'corrupt') log(`Clé VAPID invalide : mise de côté sous ${VAPID_CORRUPT_FILE}, nouvelle paire de clés`);
    if (cleared > 0) log(`${cleared} abonnement${cleared > 1 ? 's' : ''} Web Push effacé${cleared > 1 ? 's' : ''} : ils valaient pour l’ancienne clé VAPID`);
  }
  const { subject, ignored } = vapidSubject(config.vapidSubject, config.publicUrl);
  if (ignored) log(`PARVOX_VAPID_SUBJECT n’est ni une adresse https: ni une adresse mailto: ; contact des services de push : ${subject}`);
  return new WebPush({ store, keys, subject, pageOpen: (id) => events.hasDeviceStream(id) });
}

function main(): void {
  // Everything this process creates (database, journal, audio) is for the user alone.
  process.umask(0o077);
  const readyFd = takeReadyFd();
  const config = loadConfig();
  setupLogFile(config.logRotateBytes);
  installFailureHandlers();
  const startup = new Startup(config.failureFile);
  const fail: (line: string) => never = (line) => startup.fail(line);
  startup.opening(`Démarrage du serveur de conversation (Node ${process.version}, pid ${process.pid})`);
  try {
    prepareDataDir(config.dataDir);
  } catch (err) {
    fail(`Dossier de données inutilisable (${config.dataDir}) : ${(err as Error).message}`);
  }
  const storeFile = path.join(config.dataDir, DB_FILE);

  let store: Store;
  try {
    store = new Store(config.dataDir);
  } catch (err) {
    fail(storeFailure(storeFile, err));
  }
  if (!config.controlToken) log('PARVOX_CONTROL_TOKEN absent : l’API de contrôle refusera toute requête');

  const events = new Events(store, { maxDeviceStreams: config.maxDeviceStreams ?? undefined });
  const webPush = startWebPush(config, store, events);
  const turns = new Turns({ store, config, botsChanged: () => events.botsChanged(), webPush });
  store.onHeal(() => turns.dataDirBack());
  startup.opened();
  // An old state to import can take seconds: the server listens meanwhile, its health says so
  // and every other call waits for the end.
  const readiness = { importing: hasLegacyState(config.dataDir) };
  const server = createServer({ store, config, turns, events, webPush, readiness });
  let stopping = false;
  // Every write is durable before it is acknowledged: nothing to flush but the log summary.
  const stop = (reason: string) => {
    if (stopping) return;
    stopping = true;
    // Bots run in their own process groups: they would outlive the server otherwise; the audio
    // process would follow its closed channel, but need not wait for it.
    runStopHooks();
    turns.stop();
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

  const ready = async () => {
    try {
      const imported = await importLegacyState(store);
      if (imported === 'imported') log('Ancien état importé dans la base ; state.json renommé state.json.imported');
      if (imported === 'corrupt') log('État illisible : mis de côté sous state.json.corrupt, démarrage à vide');
      const swept = sweepAudio(config.dataDir, (id) => store.messageHasAudio(id));
      if (swept > 0) log(`${swept} fichier${swept > 1 ? 's' : ''} audio orphelin${swept > 1 ? 's' : ''} supprimé${swept > 1 ? 's' : ''}`);
      if (ensureBotsFile(config.dataDir)) log('bots.json créé avec le bot « echo »');
      turns.resume();
    } catch (err) {
      fail(storeFailure(storeFile, err));
    }
    events.start();
    readiness.importing = false;
    log(`À l’écoute sur 127.0.0.1:${config.port}`);
  };

  server.on('error', (err) => fail(`Écoute impossible sur 127.0.0.1:${config.port} : ${err.message}`));
  process.on('SIGTERM', () => stop('SIGTERM'));
  process.on('SIGINT', () => stop('SIGINT'));
  watchParent(config.parentPid, () => stop('processus parent disparu'));
  server.listen(config.port, '127.0.0.1', () => {
    startup.listening();
    if (readiness.importing) log(`Import de l’ancien état en cours ; en attendant, 127.0.0.1:${config.port} ne répond qu’à /health`);
    announceReady(readyFd);
    // With NODE_COMPILE_CACHE set (the app sets it), the next start reads the sources already
    // stripped of their types and compiled: no TypeScript parser in memory, a quicker start.
    // Written now, not at exit: a server that is killed still leaves it.
    module.flushCompileCache();
    void ready();
  });
}

main();
