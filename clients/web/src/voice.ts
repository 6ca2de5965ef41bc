// The French voice, chosen as the kit's speaker chooses: among the fr-FR voices, the best
// quality first, else the platform's own fr-FR voice. Browsers give no quality value: the
// names that engines give their better voices stand for it.

export interface VoiceLike {
  lang: string;
  name: string;
  localService: boolean;
  default: boolean;
}

export function voiceQuality(v: VoiceLike): number {
  if (/premium/i.test(v.name)) return 3;
  if (/enhanced|amélioré|natural|neural|online|google/i.test(v.name)) return 2;
  return 1;
}

const isFrench = (v: VoiceLike) => v.lang.replace('_', '-').toLowerCase() === 'fr-fr';

export function chooseVoice<V extends VoiceLike>(voices: readonly V[]): V | null {
  const french = voices.filter(isFrench);
  for (const quality of [3, 2]) {
    const found = french.find((v) => voiceQuality(v) === quality);
    if (found) return found;
  }
  return french.find((v) => v.default) ?? french[0] ?? null;
}
