// The device's name as the home base lists it: the browser and the system it runs on.
export function deviceName(userAgent: string, maxTouchPoints = 0): string {
  const ua = userAgent;
  let system = '';
  if (/iPhone/.test(ua)) system = 'iPhone';
  else if (/iPad/.test(ua) || (/Macintosh/.test(ua) && maxTouchPoints > 1)) system = 'iPad';
  else if (/Android/.test(ua)) system = 'Android';
  else if (/Macintosh|Mac OS X/.test(ua)) system = 'Mac';
  else if (/Windows/.test(ua)) system = 'Windows';
  else if (/CrOS/.test(ua)) system = 'ChromeOS';
  else if (/Linux/.test(ua)) system = 'Linux';
  let browser = 'Navigateur';
  if (/EdgA?\//.test(ua)) browser = 'Edge';
  else if (/SamsungBrowser\//.test(ua)) browser = 'Samsung Internet';
  else if (/OPR\//.test(ua)) browser = 'Opera';
  else if (/Firefox\/|FxiOS\//.test(ua)) browser = 'Firefox';
  else if (/CriOS\/|Chrome\/|Chromium\//.test(ua)) browser = 'Chrome';
  else if (/Safari\//.test(ua) || /AppleWebKit\//.test(ua)) browser = 'Safari';
  return system === '' ? browser : `${browser} sur ${system}`;
}
