// Seconds as people read them here: "60 s", "0,5 s".
export function seconds(value: number): string {
  return `${String(value).replace('.', ',')} s`;
}
