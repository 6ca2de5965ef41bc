import { fs } from './builtins.ts';
import { emptyAnswer, failure, type BotAnswer, type TurnInput, type TurnMarks } from './agent.ts';
import type { CommandBot } from './bots.ts';
import { withErrorOutput } from './error-output.ts';
import { runProgram } from './program.ts';
import { seconds } from './seconds.ts';

// Only the variables the bot lists, taken from the server's environment: nothing else leaks.
function botEnv(names: readonly string[]): NodeJS.ProcessEnv {
  const env: NodeJS.ProcessEnv = {};
  for (const name of names) {
    const value = process.env[name];
    if (value !== undefined) env[name] = value;
  }
  return env;
}

function sizeText(bytes: number): string {
  return `${bytes.toLocaleString('fr-FR')} octets`;
}

export async function runCommandBot(bot: CommandBot, input: TurnInput, marks: TurnMarks): Promise<BotAnswer> {
  if (!fs.statSync(bot.cwd, { throwIfNoEntry: false })?.isDirectory()) {
    return failure(`Le dossier de travail du bot « ${bot.name} » (${bot.cwd}) n’existe pas.`);
  }
  const stdin: Record<string, unknown> = { text: input.text, channel: input.channel, history: input.history };
  if (input.audioPath !== null) stdin.audioPath = input.audioPath;
  marks.botStarted = performance.now();
  const result = await runProgram({
    argv: bot.command,
    cwd: bot.cwd,
    env: botEnv(bot.env),
    stdin: JSON.stringify(stdin),
    timeoutMs: bot.timeoutSeconds * 1000,
    maxOutputBytes: bot.maxOutputBytes,
  });
  marks.botAnswered = performance.now();
  switch (result.outcome) {
    case 'ok': {
      const text = result.stdout.trim();
      return text === '' ? emptyAnswer(bot.name) : { ok: true, text };
    }
    case 'timeout':
      return failure(withErrorOutput(`Le bot « ${bot.name} » n’a pas répondu en ${seconds(bot.timeoutSeconds)}.`, result.stderr));
    case 'too-large':
      return failure(`La réponse du bot « ${bot.name} » dépasse ${sizeText(bot.maxOutputBytes)}.`);
    case 'exit':
      return failure(
        withErrorOutput(
          result.code !== null
            ? `Le bot « ${bot.name} » a échoué (code de sortie ${result.code}).`
            : `Le bot « ${bot.name} » a été arrêté par le signal ${result.signal}.`,
          result.stderr,
        ),
      );
    case 'spawn-failed':
      return failure(
        result.code === 'ENOENT'
          ? `Le programme du bot « ${bot.name} » est introuvable (${bot.command[0]}).`
          : `Le programme du bot « ${bot.name} » n’a pas pu être lancé (${result.code}).`,
      );
  }
}
