// A TCP relay between one server under test and the shared test database, which a test can cut:
// every relayed session is closed at once and new connections are accepted and closed (counted,
// never relayed) until it is restored. The database goes away for that server alone, at a moment
// the test chooses; stopping mariadbd itself would take every other server down with it, and a
// stopped (SIGSTOP) one holds sessions open rather than ending them.
import { connect, createServer, type Server, type Socket } from 'node:net';

export class DbProxy {
  private readonly sessions = new Set<Socket>();
  private cut = false;
  accepted = 0;

  private constructor(
    private readonly server: Server,
    readonly port: number,
  ) {}

  static async start(upstreamPort: number): Promise<DbProxy> {
    let proxy: DbProxy | undefined;
    const server = createServer((client) => proxy?.relay(client, upstreamPort));
    await new Promise<void>((resolve, reject) => {
      server.once('error', reject);
      server.listen(0, '127.0.0.1', () => resolve());
    });
    const addr = server.address();
    proxy = new DbProxy(server, typeof addr === 'object' && addr ? addr.port : 0);
    return proxy;
  }

  private relay(client: Socket, upstreamPort: number): void {
    this.accepted++;
    if (this.cut) {
      client.destroy();
      return;
    }
    const upstream = connect(upstreamPort, '127.0.0.1');
    for (const s of [client, upstream]) {
      this.sessions.add(s);
      s.on('close', () => this.sessions.delete(s));
      s.on('error', () => {
        client.destroy();
        upstream.destroy();
      });
    }
    client.pipe(upstream);
    upstream.pipe(client);
    client.on('close', () => upstream.destroy());
    upstream.on('close', () => client.destroy());
  }

  cutOff(): void {
    this.cut = true;
    for (const s of this.sessions) s.destroy();
  }

  restore(): void {
    this.cut = false;
  }

  close(): Promise<void> {
    this.cutOff();
    return new Promise((resolve) => this.server.close(() => resolve()));
  }
}
