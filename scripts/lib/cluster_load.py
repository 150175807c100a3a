#!/usr/bin/env python3
"""The load and the checks of `scripts/cluster test`: a steady mix of sign-ins, reads and saves
through HAProxy while one instance is killed and one Galera node stopped, then brought back,
and meanwhile one translation job shared by the three instances; afterwards every acknowledged
save is looked up on every node, the job's items are each found done exactly once, a translation
reload is followed to every instance, and the single-use rules are tried across instances."""

import argparse
import getpass
import hashlib
import http.client
import json
import os
import random
import secrets
import socket
import subprocess
import sys
import threading
import time

DIR = os.environ["QEL_CLUSTER_DIR"]
PORTS = dict(line.split("=", 1) for line in open(os.path.join(DIR, "ports")).read().split())
LB = int(PORTS["lb_http"])
APPS = [int(PORTS[f"app{i}"]) for i in (1, 2, 3)]
PD = "/api/v1/restricted/product-description"
LOGIN = json.dumps({"email": "demo@zoreziva.localhost", "password": "DemoPassword1"})
JOB_PRODUCTS = 1500  # at 12 model calls of 0.2 s at once, about 25 s of work for the fleet


def call(port, method, path, body=None, headers=None, timeout=15, source=None):
    """(status, headers, body); status 0 when no answer came. `source` is the loopback address
    the request comes from (the client address the instance sees)."""
    h = {"Accept-Language": "en"}
    if body is not None:
        h["Content-Type"] = "application/json"
    h.update(headers or {})
    try:
        c = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout,
                                       source_address=(source, 0) if source else None)
        c.request(method, path, body=body, headers=h)
        r = c.getresponse()
        data = r.read().decode("utf-8", "replace")
        heads = {k.lower(): v for k, v in r.getheaders()}
        heads["set-cookie"] = "\n".join(r.msg.get_all("Set-Cookie") or [])
        out = (r.status, heads, data)
        c.close()
        return out
    except (OSError, http.client.HTTPException) as e:
        return (0, {}, str(e))


def cookie(headers, name):
    for part in headers.get("set-cookie", "").split("\n"):
        if part.startswith(name + "="):
            return part.split(";", 1)[0].split("=", 1)[1]
    return ""


def fresh_client():
    """A loopback address of its own (all of 127/8 reaches the instances): the account-flow
    limits count per client address over an hour, and runs on a kept cluster must not add up."""
    return f"127.{random.randint(1, 254)}.{random.randint(0, 255)}.{random.randint(1, 254)}"


def haproxy(command):
    """One command on HAProxy's admin socket; its answer."""
    with socket.socket(socket.AF_UNIX) as s:
        s.settimeout(2)
        s.connect(os.path.join(DIR, "haproxy.sock"))
        s.sendall(command.encode() + b"\n")
        out = b""
        while chunk := s.recv(65536):
            out += chunk
    return out.decode()


def database_nodes_up():
    """{node name: whether HAProxy sends it sessions} of the database proxy."""
    up = {}
    for line in haproxy("show servers state database").splitlines():
        f = line.split()
        if len(f) > 6 and f[1] == "database":
            up[f[3]] = f[5] == "2" and f[6] == "0"  # running, not in maintenance
    return up


def writer(up):
    """The node HAProxy gives new sessions: node1 while it is up, else the first backup up."""
    return next((name for name in ("node1", "node2", "node3") if up.get(name)), None)


def node_sql(node, sql):
    sock = os.path.join(DIR, f"node{node}", "mysqld.sock")
    out = subprocess.run(["mariadb", "--no-defaults", f"--socket={sock}", "-u", getpass.getuser(), "-N", "-B", "qel", "-e", "SET SESSION wsrep_sync_wait = 1; " + sql],
                         capture_output=True, text=True, check=True)
    return out.stdout


def balanced_sql(sql):
    """A statement through HAProxy's database port as the application's account, so it lands
    on the node the instances write to."""
    out = subprocess.run(["mariadb", "--no-defaults", "--protocol=tcp", "-h127.0.0.1",
                          f"-P{PORTS['lb_sql']}", "-uqel", "-N", "-B", "qel", "-e", sql],
                         env=dict(os.environ, MYSQL_PWD=PORTS["db_password"]),
                         capture_output=True, text=True, check=True)
    return out.stdout


class Load:
    def __init__(self, seconds, workers):
        self.seconds = seconds
        self.workers = workers
        self.lock = threading.Lock()
        self.records = []  # (start, end, kind, ok, status)
        self.acked = {}    # product id -> names acknowledged, in order
        self.events = {}   # name -> time
        self.nodes = []    # (time, {node: up in HAProxy}) at each change
        self.stop = False

    def record(self, start, kind, ok, status):
        with self.lock:
            self.records.append((start, time.time(), kind, ok, status))

    def sign_in(self):
        start = time.time()
        status, headers, body = call(LB, "POST", "/api/v1/public/auth/login", LOGIN)
        self.record(start, "sign-in", status == 200, status)
        return json.loads(body)["access_token"] if status == 200 else None

    def worker(self, n):
        rnd = random.Random(n)
        token = None
        product = 1000 + n
        seq = 0
        while not self.stop:
            if token is None:
                token = self.sign_in()
                continue
            auth = {"Authorization": "Bearer " + token}
            pick = rnd.random()
            start = time.time()
            if pick < 0.1:
                token = None  # a fresh sign-in now and then
            elif pick < 0.6:
                path = rnd.choice(["/api/v1/langs", "/api/v1/translations?lang_id=1&scope=Backend",
                                   f"{PD}/get-product-description?productID={product}&productShopID=1&productLangID=1"])
                status, _, _ = call(LB, "GET", path, headers=auth)
                self.record(start, "read", status in (200, 404), status)
            else:
                seq += 1
                name = f"load {n} {seq}"
                status, _, _ = call(LB, "POST", f"{PD}/save-product-description?productID={product}"
                                    "&productShopID=1&productLangID=1", json.dumps({"name": name}), auth)
                self.record(start, "save", status == 200, status)
                if status == 200:
                    with self.lock:
                        self.acked.setdefault(product, []).append(name)
            time.sleep(0.01)

    def chaos(self, control):
        t0 = time.time()
        plan = [(0.25, "kill-instance", "2"), (0.40, "stop-node", "1"),
                (0.65, "start-node", "1"), (0.75, "start-instance", "2")]
        for at, action, arg in plan:
            while time.time() - t0 < at * self.seconds:
                time.sleep(0.05)
            note = ""
            if action == "stop-node":
                self.stopped = f"node{arg}"
                self.stopped_writer = writer(database_nodes_up()) == self.stopped
                note = " (the writer)" if self.stopped_writer else " (a backup)"
            self.events[action] = time.time()
            subprocess.run([control, action, arg], check=True, stdout=subprocess.DEVNULL)
            self.events[action + " done"] = time.time()
            print(f"  {self.events[action] - t0:5.1f}s {action} {arg}{note}, "
                  f"{time.time() - self.events[action]:.2f}s", flush=True)

    def watch_nodes(self):
        """Follows HAProxy's view of the database nodes, for the report's timings."""
        last = None
        while not self.stop:
            try:
                up = database_nodes_up()
            except OSError:
                up = None
            if up and up != last:
                self.nodes.append((time.time(), up))
                last = up
            time.sleep(0.02)

    def prepare(self):
        """Each worker's product row, before the clock starts: reading a row that does not exist
        is an internal error by design, and a fresh cluster has none of them."""
        status, _, body = call(LB, "POST", "/api/v1/public/auth/login", LOGIN)
        auth = {"Authorization": "Bearer " + json.loads(body)["access_token"]}
        for n in range(self.workers):
            status, _, _ = call(LB, "POST", f"{PD}/save-product-description?productID={1000 + n}"
                                "&productShopID=1&productLangID=1", json.dumps({"name": f"load {n} 0"}),
                                auth)
            if status != 200:
                raise SystemExit(f"cluster test: preparing product {1000 + n} answered {status}")

    def run(self, control):
        threads = [threading.Thread(target=self.worker, args=(n,)) for n in range(self.workers)]
        threads.append(threading.Thread(target=self.watch_nodes))
        for t in threads:
            t.start()
        self.chaos(control)
        while time.time() - self.started < self.seconds:
            time.sleep(0.1)
        self.stop = True
        for t in threads:
            t.join()


class SharedJob:
    """One translation job of JOB_PRODUCTS items, made before the load in a shop of its own (a
    new one each run, so a kept cluster starts afresh) and worked off by the three instances
    while the fleet is broken and mended."""

    def __init__(self):
        self.shop = random.randint(100000, 999999)
        self.id = None
        self.counts_before = self.model_counts()

    @staticmethod
    def model_counts():
        conn = http.client.HTTPConnection("127.0.0.1", int(PORTS["model"]), timeout=5)
        conn.request("GET", "/counts")
        out = json.loads(conn.getresponse().read())
        conn.close()
        return out

    def start(self, auth):
        balanced_sql(
            "INSERT INTO ps_product_lang (id_product, id_shop, id_lang, description, "
            "description_short, link_rewrite, meta_description, meta_keywords, meta_title, name, "
            "available_now, available_later, delivery_in_stock, delivery_out_stock, `usage`) "
            f"SELECT seq, {self.shop}, 1, '<p>Kubek z <b>gliny</b>.</p>', '<p>Kubek.</p>', "
            "CONCAT('kubek-', seq), 'Kubek', '', 'Kubek', CONCAT('Kubek ', seq), 'Jest', "
            f"'Na zamówienie', '', '', '<p>Myć ręcznie.</p>' FROM seq_1_to_{JOB_PRODUCTS}")
        status, _, body = call(LB, "POST", "/api/v1/restricted/translation-jobs", json.dumps({
            "productShopID": self.shop, "sourceLangID": 1, "targetLangIDs": [2],
            "state": "missing"}), auth)
        if status != 202:
            raise SystemExit(f"cluster test: creating the translation job answered {status}: {body}")
        self.id = json.loads(body)["id"]

    def wait(self, auth, seconds=180):
        """The job as last read, once it ended or the time is up."""
        deadline = time.time() + seconds
        job = {}
        while time.time() < deadline:
            status, _, body = call(LB, "GET", f"/api/v1/restricted/translation-job?id={self.id}",
                                   headers=auth)
            if status == 200:
                job = json.loads(body)
                if job["state"] in ("done", "cancelled", "paused"):
                    break
            time.sleep(0.5)
        return job

    def check(self, auth):
        """Problems found (none when every item was done exactly once), and what was seen."""
        job = self.wait(auth)
        problems = []
        items = job.get("items", {})
        if job.get("state") != "done" or items.get("done") != JOB_PRODUCTS:
            problems.append(f"job {self.id} ended {job.get('state')} with {items}")
        drafts, products = node_sql(1, "SELECT COUNT(*), COUNT(DISTINCT id_product) FROM "
                                       f"qel_translation_drafts WHERE job_id = {int(self.id)}").split()
        if int(drafts) != JOB_PRODUCTS or int(products) != JOB_PRODUCTS:
            problems.append(f"{drafts} drafts of {products} products, not {JOB_PRODUCTS} of as many")
        linked = node_sql(1, "SELECT COUNT(*) FROM qel_translation_job_items i JOIN "
                             "qel_translation_drafts d ON d.id = i.draft_id AND d.id_product = "
                             f"i.id_product WHERE i.job_id = {int(self.id)} AND i.state = 'done'").strip()
        if int(linked) != JOB_PRODUCTS:
            problems.append(f"{linked} items point at their own draft, not {JOB_PRODUCTS}")
        after = self.model_counts()
        asked = {name: after.get(name, 0) - self.counts_before.get(name, 0)
                 for name in ("app1", "app2", "app3")}
        if not all(asked.values()):
            problems.append(f"not every instance took part: {asked}")
        return problems, asked, job


def check_saves(load):
    missing = 0
    for node in (1, 2, 3):
        rows = node_sql(node, "SELECT new_text FROM qel_product_history WHERE field = 'name' "
                              "AND id_product >= 1000")
        present = set(rows.splitlines())
        for product, names in load.acked.items():
            missing += sum(1 for name in names if name not in present)
            last = node_sql(node, f"SELECT name FROM ps_product_lang WHERE id_product = {int(product)} "
                                  "AND id_shop = 1 AND id_lang = 1").strip()
            if last != names[-1]:
                print(f"  node {node}: product {product} holds {last!r}, last acknowledged {names[-1]!r}")
                missing += 1
    return missing


def check_reload():
    text = f"fleet reload {int(time.time())}"
    node_sql(1, f"UPDATE qel_translations SET data = '{text}' WHERE lang_id = 1 AND `key` = 'langs_loaded'")
    status, _, _ = call(LB, "GET", "/api/v1/translations/reload")
    start = time.time()
    pending = set(APPS)
    while pending and time.time() - start < 2.0:
        for port in list(pending):
            if text in call(port, "GET", "/api/v1/translations?lang_id=1&scope=Backend")[2]:
                pending.discard(port)
        time.sleep(0.05)
    return status == 200 and not pending, time.time() - start


def honoured_once(use, success):
    """`use(port, source)` sent to two instances at the same moment, each from a client address
    of its own, then once more: None when exactly one of the pair got `success` and the other
    what the repeat got (neither a success nor a 500), else what was seen."""
    ports = (APPS[0], APPS[2])
    got = [None, None]
    threads = [threading.Thread(target=lambda i=i: got.__setitem__(i, use(ports[i], fresh_client())))
               for i in (0, 1)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    again = use(APPS[0], fresh_client())
    winners = [g for g in got if g[0] == success]
    losers = [g for g in got if g[0] != success]
    if (len(winners) == 1 and again[0] not in (success, 500)
            and (losers[0][0], losers[0][2]) == (again[0], again[2])):
        return None
    return f"{[g[0] for g in got]}, a second attempt {again[0]}"


def check_single_use():
    """Pairs of concurrent uses on two instances: exactly one must win, the other must get the
    answer a second attempt gets, never a 500."""
    bad = {"refresh token": 0, "verification token": 0, "If-Match tag": 0}

    def report(case, outcome):
        if outcome is not None:
            bad[case] += 1
            print(f"  {case} race: {outcome}")

    for n in range(5):
        status, headers, body = call(APPS[0], "POST", "/api/v1/public/auth/login", LOGIN)
        token, access = cookie(headers, "refresh_token"), json.loads(body)["access_token"]
        report("refresh token", honoured_once(
            lambda port, source: call(port, "POST", "/api/v1/public/auth/refresh",
                                      headers={"Cookie": "refresh_token=" + token}, source=source),
            200))

        # A registration awaiting its verification; the mail is not sent in the fleet, so the
        # row is given the digest of a token the test knows, as the mailed one would be.
        email = f"fleet-{secrets.token_hex(6)}@qel.test"
        status, _, _ = call(APPS[1], "POST", "/api/v1/public/auth/register", json.dumps({
            "email": email, "password": "FleetPassword1", "confirm_password": "FleetPassword1",
            "first_name": "Fleet", "last_name": "Test", "lang": "en"}), source=fresh_client())
        if status != 201:
            report("verification token", f"registration answered {status}")
        else:
            verification = secrets.token_hex(32)
            balanced_sql(f"UPDATE qel_customers SET email_verification_token = "
                         f"'{hashlib.sha256(verification.encode()).hexdigest()}' "
                         f"WHERE email = '{email}'")
            completion = json.dumps({"token": verification})
            report("verification token", honoured_once(
                lambda port, source: call(port, "POST", "/api/v1/public/auth/complete-registration",
                                          completion, source=source),
                201))

        auth = {"Authorization": "Bearer " + access}
        target = f"{PD}/%s?productID=999&productShopID=1&productLangID=1"
        call(APPS[0], "POST", target % "save-product-description", json.dumps({"name": "tagged"}), auth)
        tag = call(APPS[0], "GET", target % "get-product-description", headers=auth)[1].get("etag", "")
        report("If-Match tag", honoured_once(
            lambda port, source: call(port, "POST", target % "save-product-description",
                                      json.dumps({"name": f"tagged by {port}"}),
                                      dict(auth, **{"If-Match": tag}), source=source),
            200))
    return bad


def report_nodes(load):
    """Which node was stopped, and when HAProxy took it out and put it back."""
    stop, back, name = load.events["stop-node"], load.events["start-node done"], load.stopped
    others = ", ".join(n for n in ("node1", "node2", "node3") if n != name)
    role = "the writer, HAProxy's one node for new sessions" if load.stopped_writer else "a backup"
    print(f"  database node stopped: {name}, {role} ({others} were not stopped)")
    out = next(((t, up) for t, up in load.nodes if t > stop and not up.get(name)), None)
    if out is None:
        print(f"    HAProxy did not take {name} out")
        return
    print(f"    out of HAProxy {out[0] - stop:.2f}s after the stop began; "
          f"new sessions to {writer(out[1])}")
    returned = next((t for t, up in load.nodes if t > out[0] and up.get(name)), None)
    if returned is None:
        print(f"    {name} not back in HAProxy by the end of the load")
    else:
        print(f"    back in HAProxy {returned - back:+.2f}s from the end of its rejoin "
              "(the check waits for Synced)")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seconds", type=int, default=60)
    ap.add_argument("--workers", type=int, default=8)
    ap.add_argument("--control", required=True)
    args = ap.parse_args()

    load = Load(args.seconds, args.workers)
    load.prepare()
    status, _, body = call(LB, "POST", "/api/v1/public/auth/login", LOGIN)
    job_auth = {"Authorization": "Bearer " + json.loads(body)["access_token"]}
    job = SharedJob()
    job.start(job_auth)
    load.started = time.time()
    print(f"cluster test: {args.seconds}s of load through 127.0.0.1:{LB}", flush=True)
    load.run(args.control)
    time.sleep(3)  # the restarted node catches up (IST)

    kill = load.events["kill-instance"]
    failed = [r for r in load.records if not r[3]]
    # In flight on the killed instance: sent before the kill reached it (the kill command takes
    # a moment to start), answered by HAProxy with 502 after it.
    excused = [r for r in failed if r[4] == 502 and r[0] <= kill + 0.5 and r[1] >= kill]
    other = [r for r in failed if r not in excused]
    print(f"  requests sent: {len(load.records)}")
    print(f"  failed: {len(failed)} ({len(excused)} in flight on the killed instance, {len(other)} other)")
    # Each failure timed from the event of the fleet nearest to it (0 while it was in flight).
    marks = [(load.started, "the start")] + [
        (t, name) for name, t in load.events.items() if not name.endswith(" done")]

    def distance(r, t):
        return 0 if r[0] <= t <= r[1] else min(abs(r[0] - t), abs(r[1] - t))

    groups = {}
    for r in other:
        t, event = min(marks, key=lambda m: distance(r, m[0]))
        key = (r[2], r[4], int(r[0] - load.started), event)
        groups.setdefault(key, []).append((r[0] - t, r[1] - t))
    for (kind, status, second, event), spans in sorted(groups.items(), key=lambda g: g[0][2]):
        sent, answered = [a for a, _ in spans], [b for _, b in spans]
        print(f"    {len(spans)} {kind} with status {status} in second {second}: sent "
              f"{min(sent):+.2f}..{max(sent):+.2f}s, answered {min(answered):+.2f}.."
              f"{max(answered):+.2f}s from {event}")
    report_nodes(load)
    missing = check_saves(load)
    saves = sum(len(v) for v in load.acked.values())
    print(f"  acknowledged saves: {saves}; missing or stale on some node: {missing}", flush=True)
    job_started = time.time()
    job_problems, asked, seen = job.check(job_auth)
    print(f"  translation job {job.id} of {JOB_PRODUCTS} items: {seen.get('state')}, "
          f"{seen.get('items')}; model asked by instance {asked} "
          f"({sum(asked.values()) - JOB_PRODUCTS} more than the items: in flight on the killed "
          f"instance, done again after their lease); waited {time.time() - job_started:.1f}s "
          "after the load", flush=True)
    for problem in job_problems:
        print(f"    {problem}")
    reload_ok, reload_s = check_reload()
    print(f"  reload reached all instances: {'yes' if reload_ok else 'no'} ({reload_s:.2f}s)", flush=True)
    single_use_bad = check_single_use()
    print("  single-use races with a wrong outcome (of 5 each): " +
          ", ".join(f"{case} {n}" for case, n in single_use_bad.items()))
    ok = (not other and missing == 0 and reload_ok and not any(single_use_bad.values())
          and not job_problems)
    print("cluster test: " + ("passed" if ok else "FAILED"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
