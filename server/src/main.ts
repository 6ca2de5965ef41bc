'use strict';
// Plain JavaScript (CommonJS) despite the extension: the app launches this exact path.
const fs = require('node:fs');
const { loadConfig } = require('./config.js');
const { Store } = require('./store.js');
const { ensureBotsFile } = require('./bots.js');
const { createServer } = require('./server.js');
const { watchParent } = require('./parent.js');
const { log } = require('./log.js');

function prepareDataDir(dir) {
  fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  // mkdir's mode only applies to what it creates; the state holds secrets either way.
  fs.chmodSync(dir, 0o700);
}

function main() {
  const config = loadConfig();
  log(`Démarrage du serveur de conversation (Node ${process.version}, pid ${process.pid})`);
  try {
    prepareDataDir(config.dataDir);
  } catch (err) {
    log(`Dossier de données inutilisable (${config.dataDir}) : ${err.message}`);
    process.exit(1);
  }

  const store = new Store(config.dataDir);
  const loaded = store.load();
  if (loaded === 'corrupt') log('État illisible : mis de côté sous state.json.corrupt, démarrage à vide');
  if (ensureBotsFile(config.dataDir)) log('bots.json créé avec le bot « echo »');
  if (!config.controlToken) log('PARVOX_CONTROL_TOKEN absent : l’API de contrôle refusera toute requête');

  const server = createServer({ store, config });
  let stopping = false;
  // Every write is synchronous and durable before it is acknowledged: nothing to flush here.
  const stop = (reason) => {
    if (stopping) return;
    stopping = true;
    log(`Arrêt du serveur (${reason})`);
    server.close();
    server.closeAllConnections();
    process.exit(0);
  };

  server.on('error', (err) => {
    log(`Écoute impossible sur 127.0.0.1:${config.port} : ${err.message}`);
    process.exit(1);
  });
  server.listen(config.port, '127.0.0.1', () => log(`À l’écoute sur 127.0.0.1:${config.port}`));

  process.on('SIGTERM', () => stop('SIGTERM'));
  process.on('SIGINT', () => stop('SIGINT'));
  if (config.parentPid !== null) watchParent(config.parentPid, () => stop('processus parent disparu'));
}

main();
