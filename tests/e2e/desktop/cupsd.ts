// A private cupsd for tests that start the host themselves: scripts/with-cupsd.sh kept running
// around a command that waits until the test lets it go.
//
//   const cups = await startCupsd();
//   const app = await startDesktop({ env: cups.env });
//   cups.lpadmin(['-p', 'Receipt', '-E', '-v', 'socket://127.0.0.1:9100', '-m', 'raw']);
//   ...
//   await cups.stop();
import { spawn, spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { ROOT } from './harness';

export interface Cupsd {
  /** Environment that points CUPS clients (lp, lpstat, the host) at this scheduler. */
  env: { CUPS_SERVER: string };
  lpadmin(args: string[]): void;
  stop(): Promise<void>;
}

export async function startCupsd(): Promise<Cupsd> {
  const proc = spawn(
    join(ROOT, 'scripts/with-cupsd.sh'),
    ['sh', '-c', 'printf "%s\\n" "$CUPS_SERVER"; exec cat >/dev/null'],
    { stdio: ['pipe', 'pipe', 'pipe'] },
  );
  let errors = '';
  proc.stderr!.on('data', (c: Buffer) => (errors += c.toString()));
  const server = await new Promise<string>((res, rej) => {
    let out = '';
    proc.stdout!.on('data', (c: Buffer) => {
      out += c.toString();
      if (out.includes('\n')) res(out.trim());
    });
    proc.once('exit', (code) => rej(new Error(`with-cupsd.sh exited ${code}:\n${errors}`)));
  });
  const env = { CUPS_SERVER: server };
  return {
    env,
    lpadmin(args: string[]) {
      const r = spawnSync('lpadmin', args, { env: { ...process.env, ...env }, encoding: 'utf8' });
      if (r.status !== 0) throw new Error(`lpadmin ${args.join(' ')}: ${r.stderr}`);
    },
    async stop() {
      if (proc.exitCode !== null) return;
      const exited = new Promise<void>((res) => proc.once('exit', () => res()));
      // Closing its input ends the waiting command; the wrapper then stops cupsd and cleans up.
      proc.stdin!.end();
      await exited;
    },
  };
}
