// Word error rate, on words as a French reader compares them: case, punctuation, elisions and
// numbers written in digits or in letters do not count as errors.

const NUMBERS = ['zéro', 'un', 'deux', 'trois', 'quatre', 'cinq', 'six', 'sept', 'huit', 'neuf', 'dix', 'onze', 'douze', 'treize', 'quatorze', 'quinze', 'seize', 'dix-sept', 'dix-huit', 'dix-neuf', 'vingt'];
const TENS: Record<number, string> = { 20: 'vingt', 30: 'trente', 40: 'quarante', 50: 'cinquante', 60: 'soixante' };

function spelled(n: number): string {
  if (n <= 20) return NUMBERS[n]!;
  if (n < 70 && TENS[n] !== undefined) return TENS[n]!;
  if (n < 70) {
    const ten = Math.floor(n / 10) * 10;
    const unit = n % 10;
    return unit === 1 ? `${TENS[ten]} et un` : `${TENS[ten]} ${NUMBERS[unit]}`;
  }
  return String(n);
}

export function words(text: string): string[] {
  return text
    .toLowerCase()
    .normalize('NFC')
    // "15h30", "10h": hours as they are said
    .replace(/(\d+)\s*h\s*(\d+)?/g, (_, h: string, m?: string) => ` ${h} heures ${m ?? ''} `)
    .replace(/\d+/g, (d) => ` ${spelled(Number(d))} `)
    .replace(/[’']/g, ' ')
    .replace(/[-–]/g, ' ')
    .replace(/[^\p{L}\s]/gu, ' ')
    .split(/\s+/)
    .filter((w) => w !== '');
}

// Edits (substitutions, insertions, deletions) to turn the heard words into the said ones,
// over the number of words said.
export function wordErrors(said: string, heard: string): { errors: number; words: number } {
  const a = words(said);
  const b = words(heard);
  let row = Array.from({ length: b.length + 1 }, (_, j) => j);
  for (let i = 1; i <= a.length; i++) {
    const next = [i];
    for (let j = 1; j <= b.length; j++) next[j] = Math.min(row[j]! + 1, next[j - 1]! + 1, row[j - 1]! + (a[i - 1] === b[j - 1] ? 0 : 1));
    row = next;
  }
  return { errors: row[b.length]!, words: a.length };
}

export function wordErrorRate(pairs: readonly { said: string; heard: string }[]): number {
  let errors = 0;
  let total = 0;
  for (const { said, heard } of pairs) {
    const e = wordErrors(said, heard);
    errors += e.errors;
    total += e.words;
  }
  return total === 0 ? 0 : errors / total;
}

// Said by espeak-ng's French voice: numbers, names of days, questions.
export const FRENCH_SENTENCES = [
  'Nous sommes lundi et il est dix heures.',
  'Rappelle-moi mardi à quinze heures.',
  'J’ai acheté trois pommes et deux poires.',
  'Quel temps fera-t-il samedi ?',
  'Peux-tu ouvrir la porte du garage ?',
  'Le rendez-vous est fixé au vendredi douze mars.',
];
