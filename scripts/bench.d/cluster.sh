# shellcheck shell=bash
# The scaling line of a fleet: the same endpoint through HAProxy with three instances and with
# one, as a ratio. Heavy (three Galera nodes), so only with QEL_BENCH_CLUSTER=1 and the packages
# of scripts/setup --cluster. On one machine the instances share its cores: the ratio shows what
# the balancer and the extra processes cost or gain here, not what three machines would give.

bench_cluster() {
  if [[ "${QEL_BENCH_CLUSTER:-}" != 1 ]]; then
    echo "=== cluster: skipped (QEL_BENCH_CLUSTER=1 runs it)"
    return 0
  fi
  local cdir="$QEL_BENCH_WORK/cluster" lb one three
  echo "=== cluster: GET /api/v1/translations through HAProxy, 3 instances vs 1"
  QEL_CLUSTER_DIR=$cdir scripts/cluster up || return 1
  lb="http://127.0.0.1:$(sed -n 's/^lb_http=//p' "$cdir/ports")"
  run_wrk -u "$lb" -l "3 instances" /api/v1/translations
  three=$WRK_RPS
  QEL_CLUSTER_DIR=$cdir scripts/cluster stop-instance 2
  QEL_CLUSTER_DIR=$cdir scripts/cluster stop-instance 3
  sleep 2  # HAProxy's checks take the two out
  run_wrk -u "$lb" -l "1 instance" /api/v1/translations
  one=$WRK_RPS
  QEL_CLUSTER_DIR=$cdir scripts/cluster down >/dev/null
  print_ratio "cluster scaling, 3 instances" "$three" "$one" "1 instance"
}
