#!/usr/bin/env python3
"""The load and the checks of `scripts/cluster test`: a steady mix of sign-ins, reads and saves
through HAProxy while one instance is killed and one Galera node stopped, then brought back;
afterwards every acknowledged save is looked up on every node, a translation reload is followed
to every instance, and the single-use rules are tried across instances."""

import argparse
import getpass
import http.client
import json
import os
import random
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


def call(port, method, path, body=None, headers=None, timeout=15):
    """(status, headers, body); status 0 when no answer came."""
    h = {"Accept-Language": "en"}
    if body is not None:
        h["Content-Type"] = "application/json"
    h.update(headers or {})
    try:
        c = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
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


def node_sql(node, sql):
    sock = os.path.join(DIR, f"node{node}", "mysqld.sock")
    out = subprocess.run(["mariadb", "--no-defaults", f"--socket={sock}", "-u", getpass.getuser(), "-N", "-B", "qel", "-e", "SET SESSION wsrep_sync_wait = 1; " + sql],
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
            self.events[action] = time.time()
            subprocess.run([control, action, arg], check=True, stdout=subprocess.DEVNULL)
            print(f"  {time.time() - t0:5.1f}s {action} {arg}", flush=True)

    def run(self, control):
        threads = [threading.Thread(target=self.worker, args=(n,)) for n in range(self.workers)]
        for t in threads:
            t.start()
        self.chaos(control)
        while time.time() - self.started < self.seconds:
            time.sleep(0.1)
        self.stop = True
        for t in threads:
            t.join()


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


def check_single_use():
    """Pairs of concurrent uses on two instances: exactly one must win, the other never 500."""
    bad = 0
    for _ in range(5):
        status, headers, body = call(APPS[0], "POST", "/api/v1/public/auth/login", LOGIN)
        token, access = cookie(headers, "refresh_token"), json.loads(body)["access_token"]
        got = race(lambda port: call(port, "POST", "/api/v1/public/auth/refresh",
                                     headers={"Cookie": "refresh_token=" + token})[0])
        bad += sorted(got) != [200, 401]
        if sorted(got) != [200, 401]:
            print(f"  refresh race: {got}")
        auth = {"Authorization": "Bearer " + access}
        target = f"{PD}/%s?productID=999&productShopID=1&productLangID=1"
        call(APPS[0], "POST", target % "save-product-description", json.dumps({"name": "tagged"}), auth)
        tag = call(APPS[0], "GET", target % "get-product-description", headers=auth)[1].get("etag", "")
        got = race(lambda port: call(port, "POST", target % "save-product-description",
                                     json.dumps({"name": f"tagged by {port}"}),
                                     dict(auth, **{"If-Match": tag}))[0])
        bad += sorted(got) != [200, 412]
        if sorted(got) != [200, 412]:
            print(f"  If-Match race: {got}")
    return bad


def race(fn):
    out = [0, 0]
    ports = (APPS[0], APPS[2])
    threads = [threading.Thread(target=lambda i=i: out.__setitem__(i, fn(ports[i]))) for i in (0, 1)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seconds", type=int, default=60)
    ap.add_argument("--workers", type=int, default=8)
    ap.add_argument("--control", required=True)
    args = ap.parse_args()

    load = Load(args.seconds, args.workers)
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
    groups = {}
    for r in other:
        key = (r[2], r[4], int(r[0] - load.started))
        groups[key] = groups.get(key, 0) + 1
    for (kind, status, second), n in sorted(groups.items(), key=lambda g: g[0][2]):
        print(f"    {n} {kind} with status {status} in second {second}")
    missing = check_saves(load)
    saves = sum(len(v) for v in load.acked.values())
    print(f"  acknowledged saves: {saves}; missing or stale on some node: {missing}", flush=True)
    reload_ok, reload_s = check_reload()
    print(f"  reload reached all instances: {'yes' if reload_ok else 'no'} ({reload_s:.2f}s)", flush=True)
    single_use_bad = check_single_use()
    print(f"  single-use races with a wrong outcome: {single_use_bad}")
    ok = not other and missing == 0 and reload_ok and single_use_bad == 0
    print("cluster test: " + ("passed" if ok else "FAILED"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
