// A private cupsd for tests that start the host themselves: scripts/with-cupsd.sh kept running
// around a command that waits until the test lets it go.
//
//   const cups = await startCupsd();
//   const app = await startDesktop({ env: cups.env });
//   cups.lpadmin(['-p', 'Receipt', '-E', '-v', 'socket://127.0.0.1:9100', '-m', 'raw']);
//   ...
//   await cups.stop();
import { spawn, spawnSync } from 'node:child_process';
import { createServer } from 'node:net';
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

/** A raw socket printer on loopback for a queue's `socket://` device: each job's bytes, in order. */
export interface SocketPrinter {
  port: number;
  jobs: Buffer[];
  /** Waits up to a minute for the first job (CUPS hands it over asynchronously). */
  firstJob(): Promise<void>;
  close(): void;
}

export async function startSocketPrinter(): Promise<SocketPrinter> {
  const jobs: Buffer[] = [];
  const server = createServer((socket) => {
    const parts: Buffer[] = [];
    socket.on('data', (c: Buffer) => parts.push(c));
    socket.on('end', () => jobs.push(Buffer.concat(parts)));
  });
  await new Promise<void>((r) => server.listen(0, '127.0.0.1', () => r()));
  return {
    port: (server.address() as { port: number }).port,
    jobs,
    async firstJob() {
      const until = Date.now() + 60_000;
      while (jobs.length === 0 && Date.now() < until) await new Promise((res) => setTimeout(res, 100));
    },
    close: () => server.close(),
  };
}
