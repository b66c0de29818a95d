// A private, unlocked keyring for the host: its own D-Bus session bus and gnome-keyring-daemon
// (secrets component, login collection unlocked) with a throw-away HOME and XDG_RUNTIME_DIR.
// The same set-up as scripts/with-keyring.sh, for tests that start the host themselves.
//
//   const keyring = await startKeyring();
//   const app = await startDesktop({ env: keyring.env });
//   ...
//   await keyring.stop();
import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

export interface Keyring {
  /** Environment that points a process at this keyring's bus. */
  env: { DBUS_SESSION_BUS_ADDRESS: string };
  stop(): Promise<void>;
}

async function stopChild(proc: ChildProcess): Promise<void> {
  if (proc.exitCode !== null || proc.signalCode !== null) return;
  const exited = new Promise<void>((res) => proc.once('exit', () => res()));
  proc.kill('SIGTERM');
  const timer = setTimeout(() => proc.kill('SIGKILL'), 2_000);
  await exited;
  clearTimeout(timer);
}

function secretServiceAnswers(env: NodeJS.ProcessEnv): boolean {
  const r = spawnSync(
    'dbus-send',
    [
      '--session',
      '--print-reply',
      '--dest=org.freedesktop.DBus',
      '/org/freedesktop/DBus',
      'org.freedesktop.DBus.NameHasOwner',
      'string:org.freedesktop.secrets',
    ],
    { env, encoding: 'utf8' },
  );
  return r.status === 0 && r.stdout.includes('boolean true');
}

export async function startKeyring(): Promise<Keyring> {
  const work = mkdtempSync(join(tmpdir(), 'tulvar-keyring-'));
  chmodSync(work, 0o700);
  const home = join(work, 'home');
  const run = join(work, 'run');
  mkdirSync(home, { mode: 0o700 });
  mkdirSync(run, { mode: 0o700 });
  const baseEnv: NodeJS.ProcessEnv = {
    ...process.env,
    HOME: home,
    XDG_RUNTIME_DIR: run,
    XDG_DATA_HOME: join(home, '.local/share'),
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_CACHE_HOME: join(home, '.cache'),
  };
  delete baseEnv.GNOME_KEYRING_CONTROL;
  delete baseEnv.SSH_AUTH_SOCK;

  const children: ChildProcess[] = [];
  const stop = async () => {
    for (const child of children.reverse()) await stopChild(child);
    rmSync(work, { recursive: true, force: true });
  };

  try {
    // The bus prints its address on the first line once it listens.
    const bus = spawn('dbus-daemon', ['--session', '--nofork', '--nopidfile', '--print-address=1'], {
      env: baseEnv,
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    children.push(bus);
    const address = await new Promise<string>((res, rej) => {
      let out = '';
      const timer = setTimeout(
        () => rej(new Error('the private D-Bus session did not start within 10 s')),
        10_000,
      );
      bus.stdout!.on('data', (chunk: Buffer) => {
        out += chunk.toString();
        if (out.includes('\n')) {
          clearTimeout(timer);
          res(out.split('\n')[0]!.trim());
        }
      });
      bus.on('exit', (code) => rej(new Error(`dbus-daemon exited with ${code}`)));
    });
    const env = { ...baseEnv, DBUS_SESSION_BUS_ADDRESS: address };

    // --unlock reads the login password from standard input and creates the login collection.
    const daemon = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], {
      env,
      stdio: ['pipe', 'ignore', 'ignore'],
    });
    children.push(daemon);
    daemon.stdin!.end('tulvar-test');
    const until = Date.now() + 10_000;
    while (!secretServiceAnswers(env)) {
      if (daemon.exitCode !== null) throw new Error(`gnome-keyring-daemon exited with ${daemon.exitCode}`);
      if (Date.now() > until) throw new Error('the Secret Service did not answer within 10 s');
      await sleep(50);
    }
    return { env: { DBUS_SESSION_BUS_ADDRESS: address }, stop };
  } catch (e) {
    await stop();
    throw e;
  }
}
